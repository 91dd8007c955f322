#include "platform/stream_file.h"

#include <cerrno>
#include <sys/stat.h>

#include "platform/file_ops.h"

namespace bytewarp {

StreamFile::StreamFile(int fd, bool ownsFd, bool sequential) : fd_(fd), ownsFd_(ownsFd), sequential_(sequential) {}

StreamFile::~StreamFile() {
  // Unchecked by design: a stream whose bytes count is closed with close().
  if (fd_ >= 0 && ownsFd_) (void)fileops::closeFile(fd_);
}

void StreamFile::fail(int err) {
  failed_ = true;
  error_ = err ? err : EIO;
}

bool StreamFile::close() {
  const int fd = fd_;
  fd_ = -1;
  return !ownsFd_ || fileops::closeFile(fd);
}

bool usedInOrder(int fd, const StreamOptions& options) {
  struct stat st {};
  return options.sequential || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode);
}

}  // namespace bytewarp
