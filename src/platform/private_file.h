// A file the tool writes where nobody else can see it: without a name (or
// under a fresh hidden one) in the folder of the name it is meant for, and
// readable by its owner only. Once complete it is put under that name in one
// rename, so the name holds either what it held before or the whole result,
// and a link standing at the name is replaced, never written through. A file
// that is not committed is removed when the object goes.
#pragma once

#include <memory>
#include <string>

namespace bytewarp {

class PrivateFile {
 public:
  // Creates the file in the folder of `destination`. Null with `err` set on
  // failure; a destination that is a folder gives EISDIR.
  static std::unique_ptr<PrivateFile> create(const std::string& destination, int& err);
  // A file in `folder` that is never committed: scratch space that goes
  // with the object (or with the process).
  static std::unique_ptr<PrivateFile> scratch(const std::string& folder, int& err);
  ~PrivateFile();
  PrivateFile(const PrivateFile&) = delete;
  PrivateFile& operator=(const PrivateFile&) = delete;

  int fd() const { return fd_; }
  const std::string& destination() const { return destination_; }

  // Closes the file and puts it under the destination's name, replacing
  // whatever the name holds. With `durable` the folder is synced after the
  // rename (the caller syncs the bytes before). False with `err` set when the
  // name still holds what it held before.
  bool commit(bool durable, int& err);

 private:
  PrivateFile() = default;
  bool open(int& err);
  bool nameIt(int& err);

  std::string destination_;
  std::string folder_;  // the destination's folder, as given
  std::string base_;    // the destination's last component
  int dirFd_ = -1;
  int fd_ = -1;
  std::string tempName_;  // the file's current name in the folder, if it has one
  bool committed_ = false;
};

}  // namespace bytewarp
