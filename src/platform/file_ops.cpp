/*
 * Wraps the POSIX file calls and a few process-wide settings. Most wrappers first ask `injected`
 * for their Call kind and fail, with errno set, when a test armed that call. Otherwise they retry
 * on EINTR where they loop, and keep a failure's errno as this thread's last error through
 * `record` or `recordOk`. guardStandardStreams keeps the set found by its first call, which
 * closedStandardStreams then returns.
 */
#include "platform/file_ops.h"
#include "platform/fault_seam.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <stdio.h>
#include <algorithm>
#include <linux/magic.h>
#include <mutex>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <vector>
#include <unistd.h>

namespace bytewarp::fileops {

int openNull() {
  if (injected(Call::Open)) return -1;
  return record(::open("/dev/null", O_WRONLY | O_CLOEXEC), -1);
}

bool closeStandardOutput() {
  // Descriptor 1 stays taken, by /dev/null, so that nothing opened later
  // becomes standard output.
  int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (injected(Call::Close)) {
    if (null >= 0) ::close(null);
    return false;
  }
  int rc = ::close(STDOUT_FILENO);
  // dup2 and close may overwrite errno, so the error of closing descriptor 1 is saved and restored
  // for recordOk.
  int err = errno;
  if (null >= 0) {
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
  }
  errno = err;
  return recordOk(rc);
}

long raiseOpenFileLimit(long wanted) {
  struct rlimit lim {};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return 0;
  // The limit is only ever raised, and an unlimited soft limit is left alone. For example, with
  // `wanted` 4096 and a hard limit of 1024, the soft limit becomes 1024.
  if (lim.rlim_cur != RLIM_INFINITY && static_cast<rlim_t>(wanted) > lim.rlim_cur) {
    rlim_t raised = lim.rlim_max == RLIM_INFINITY ? static_cast<rlim_t>(wanted)
                                                  : std::min<rlim_t>(lim.rlim_max, static_cast<rlim_t>(wanted));
    struct rlimit next = lim;
    next.rlim_cur = raised;
    if (::setrlimit(RLIMIT_NOFILE, &next) == 0) lim.rlim_cur = raised;
  }
  // Where setrlimit fails, the old soft limit is returned. An unlimited one is reported as
  // `wanted`.
  return lim.rlim_cur == RLIM_INFINITY ? wanted : static_cast<long>(lim.rlim_cur);
}

bool isPseudoFile(int fd) {
  struct statfs fs {};
  // Where the file system cannot be asked, the file counts as an ordinary one.
  if (::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC: case SYSFS_MAGIC: case DEBUGFS_MAGIC: case TRACEFS_MAGIC: case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC: case CGROUP2_SUPER_MAGIC: case BPF_FS_MAGIC: case EFIVARFS_MAGIC:
      return true;
    default:
      return false;
  }
}

bool setOffset(int fd, int64_t pos) { return ::lseek(fd, pos, SEEK_SET) == pos; }

void ignoreFileSizeSignal() { ::signal(SIGXFSZ, SIG_IGN); }

int64_t currentOffset(int fd) { return ::lseek(fd, 0, SEEK_CUR); }

void widenPipe(int fd, int bytes) {
  struct stat st {};
  // The new pipe size is only asked for; a refusal is ignored.
  if (::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) ::fcntl(fd, F_SETPIPE_SZ, bytes);
}

void endOnBrokenPipe() { ::signal(SIGPIPE, SIG_DFL); }

namespace {
unsigned closedAtStart = 0;
bool guarded = false;
}  // namespace

unsigned guardStandardStreams() {
  unsigned closed = 0;
  for (int fd = 0; fd <= 2; ++fd) {
    // Only EBADF marks a descriptor as closed.
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    closed |= 1u << fd;
    // The lowest free descriptor is the one that was closed.
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) ::close(null);
  }
  // Later calls return their own findings but leave the set recorded by the first call unchanged.
  if (!guarded) closedAtStart = closed;
  guarded = true;
  return closed;
}

unsigned closedStandardStreams() { return closedAtStart; }

ssize_t readAt(int fd, void* buf, size_t n, int64_t pos) {
  if (injected(Call::Read)) return -1;
  ssize_t r;
  do r = pos < 0 ? ::read(fd, buf, n) : ::pread(fd, buf, n, pos);
  while (r < 0 && errno == EINTR);
  return record<ssize_t>(r, -1);
}

ssize_t writeAt(int fd, const void* buf, size_t n, int64_t pos) {
  if (injected(Call::Write)) return -1;
  ssize_t r;
  do r = pos < 0 ? ::write(fd, buf, n) : ::pwrite(fd, buf, n, pos);
  while (r < 0 && errno == EINTR);
  return record<ssize_t>(r, -1);
}

ssize_t copyRange(int fromFd, int64_t fromPos, int toFd, int64_t toPos, size_t n) {
  // A failure is not kept as the last error. errno is left as copy_file_range set it, for the
  // caller to sort.
  if (injected(Call::Read)) return -1;
  // Explicit offsets are passed, so neither descriptor's own position moves.
  loff_t in = fromPos, out = toPos;
  ssize_t r;
  do r = ::copy_file_range(fromFd, &in, toFd, &out, n, 0);
  while (r < 0 && errno == EINTR);
  return r;  // the caller decides whether a failure is an error or a fallback
}

int64_t nextData(int fd, int64_t pos) {
  if (injected(Call::Seek)) return -1;
  off_t at = ::lseek(fd, pos, SEEK_DATA);
  if (at >= 0) return at;
  // ENXIO means no data at or after `pos`. Any other failure is recorded and returned.
  if (errno != ENXIO) return record<off_t>(at, -1);
  // No data at or after `pos`: a hole runs to the end, if `pos` is before it.
  off_t end = ::lseek(fd, 0, SEEK_END);
  // For example, a file of 100 bytes ending in a hole from 40 gives 100 for `pos` 40, and -1 for
  // `pos` 100.
  return end > pos ? end : record<off_t>(-1, -1);
}

int64_t nextHole(int fd, int64_t pos) {
  if (injected(Call::Seek)) return -1;
  return record<off_t>(::lseek(fd, pos, SEEK_HOLE), -1);
}

bool syncFile(int fd) {
  if (injected(Call::Sync)) return false;
  return recordOk(::fsync(fd));
}

bool setLength(int fd, int64_t length) {
  if (injected(Call::SetLength)) return false;
  return recordOk(::ftruncate(fd, length));
}

bool closeFile(int fd) {
  // A negative descriptor has nothing to close and counts as success.
  if (fd < 0) return true;
  if (injected(Call::Close)) {
    ::close(fd);  // release the descriptor all the same
    return false;
  }
  // Linux releases the descriptor even when close reports an error, so it is not retried.
  return recordOk(::close(fd));
}

bool statFile(int fd, struct stat& st) {
  if (injected(Call::Stat)) return false;
  return recordOk(::fstat(fd, &st));
}

}  // namespace bytewarp::fileops
