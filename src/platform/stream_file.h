// What a reader and a writer share: their options, and the descriptor
// under them with whether it is owned, whether it is used in order, and the
// first failure met on it.
#pragma once

#include <cstddef>

namespace bytewarp {

struct StreamOptions {
  size_t blockSize = 256 << 10;
  bool kernelCopy = true;   // let copyBytes use copy_file_range between files
  bool sequential = false;  // read and write in order even where the file could be positioned
  // Pass the holes of a file read at offsets on as holes, without reading
  // them. Finding them moves the descriptor's own offset, so a descriptor
  // shared with another process (standard input) keeps this off.
  bool holes = true;
};

// A regular file is read and written at explicit offsets, so positioning
// costs no system call; anything else (a pipe, a terminal, a device) is
// read and written in order.
class StreamFile {
 public:
  // Takes the descriptor over unless `ownsFd` is false (the caller then
  // closes it).
  StreamFile(int fd, bool ownsFd, bool sequential);
  ~StreamFile();  // releases an owned descriptor, unchecked
  StreamFile(const StreamFile&) = delete;
  StreamFile& operator=(const StreamFile&) = delete;

  int fd() const { return fd_; }
  // Read and written in order (a pipe, a terminal), not at offsets.
  bool sequential() const { return sequential_; }
  bool failed() const { return failed_; }
  int error() const { return error_; }
  void fail(int err);
  // Closes an owned descriptor; false when that fails (errno tells why).
  // Unusable after.
  [[nodiscard]] bool close();

 private:
  int fd_;
  bool ownsFd_;
  bool sequential_;
  bool failed_ = false;
  int error_ = 0;
};

// Whether `fd` is read and written in order under `options`.
bool usedInOrder(int fd, const StreamOptions& options);

}  // namespace bytewarp
