#include "ops/extent/resize.h"

#include <cerrno>
#include <sys/stat.h>

#include "platform/file_ops.h"

namespace bytewarp {

bool changeFileSize(int fd, int64_t target, int64_t& newLength, int& err) {
  if (target < 0) {
    err = EINVAL;
    return false;
  }
  struct stat st {};
  // A file that has the length already is left as it is, its times too.
  // Not synced: a change of length needs no more care than a write does,
  // and a sync would wait for the whole file's unwritten pages.
  if (!fileops::statFile(fd, st) ||
      (st.st_size != target && (!fileops::setLength(fd, target) || !fileops::statFile(fd, st)))) {
    err = fileops::lastError();
    return false;
  }
  newLength = st.st_size;
  return true;
}

}  // namespace bytewarp
