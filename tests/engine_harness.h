// Runs an engine from one in-memory file to another with a chosen stream
// block size, so that block boundaries fall everywhere.
#pragma once

#include <functional>
#include <sys/stat.h>
#include <utility>
#include <vector>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/cpu.h"
#include "platform/reader.h"
#include "platform/writer.h"

namespace bytewarp::testing {

inline int memoryFile(const std::string& content) {
  int fd = ::memfd_create("engine", MFD_CLOEXEC);
  if (!content.empty() && ::pwrite(fd, content.data(), content.size(), 0) != static_cast<ssize_t>(content.size()))
    return -1;
  return fd;
}

inline std::string contentOf(int fd) {
  std::string out;
  char buf[65536];
  for (off_t pos = 0;;) {
    ssize_t r = ::pread(fd, buf, sizeof buf, pos);
    if (r <= 0) return out;
    out.append(buf, static_cast<size_t>(r));
    pos += r;
  }
}

// The block sizes every engine is run with: tiny ones put boundaries inside
// every pattern, the default shows the fast paths.
inline const size_t kBlockSizes[] = {1, 2, 3, 7, 1 << 20};

using Engine = std::function<void(Reader& in, Writer& out)>;

inline std::string runEngine(const std::string& input, StreamOptions options, const Engine& engine) {
  Reader in(memoryFile(input), options);
  int outFd = memoryFile("");
  int keep = ::dup(outFd);
  {
    Writer out(outFd, options);
    engine(in, out);
    (void)out.flush();  // the bytes written are what is compared
  }
  std::string result = contentOf(keep);
  ::close(keep);
  return result;
}

inline std::string runEngine(const std::string& input, size_t blockSize, const Engine& engine,
                             bool kernelCopy = false) {
  return runEngine(input, StreamOptions{blockSize, kernelCopy}, engine);
}

// The vector paths use only the processor's features among `allowed` while
// this lives: the plain paths are tried on any processor.
class AllowOnly {
 public:
  explicit AllowOnly(unsigned allowed) : before_(cpu::allowOnly(allowed)) {}
  ~AllowOnly() { cpu::allowOnly(before_); }
  AllowOnly(const AllowOnly&) = delete;
  AllowOnly& operator=(const AllowOnly&) = delete;

 private:
  unsigned before_;
};

// Editing in pieces on several threads: small pieces put cuts everywhere.
struct PieceSetting {
  int threads;
  size_t pieceSize;
};
inline const PieceSetting kPieceSettings[] = {{2, 1}, {2, 7}, {3, 2}, {4, 64}};

// A file of `size` bytes that holds `pieces` (offset, bytes) and holes
// everywhere else, as far as the file system keeps them (a memory file does,
// by pages of 4 KiB).
inline int sparseMemoryFile(const std::vector<std::pair<int64_t, std::string>>& pieces, int64_t size) {
  int fd = ::memfd_create("sparse", MFD_CLOEXEC);
  if (::ftruncate(fd, size) != 0) return -1;
  for (const auto& [at, bytes] : pieces)
    if (::pwrite(fd, bytes.data(), bytes.size(), at) != static_cast<ssize_t>(bytes.size())) return -1;
  return fd;
}

struct EngineRun {
  std::string bytes;
  int64_t allocated = 0;  // bytes of storage the output takes
};

// Runs `engine` from the file `inFd` (taken over) into a new memory file.
inline EngineRun runEngineOn(int inFd, StreamOptions options, const Engine& engine) {
  Reader in(inFd, options);
  int outFd = memoryFile("");
  int keep = ::dup(outFd);
  {
    Writer out(outFd, options);
    engine(in, out);
    (void)out.flush();  // the bytes written are what is compared
  }
  struct stat st {};
  ::fstat(keep, &st);
  EngineRun run{contentOf(keep), static_cast<int64_t>(st.st_blocks) * 512};
  ::close(keep);
  return run;
}

}  // namespace bytewarp::testing
