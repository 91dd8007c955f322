#include "platform/file_ops.h"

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
namespace {

struct Fault {
  long remaining = 0;  // 0: not armed
  int err = 0;
  long hookIn = 0;  // 0: no hook
  std::function<void()> hook;
};

std::array<Fault, static_cast<size_t>(Call::kCount)> faults;
bool anyArmed = false;
// Edits in pieces make calls from several threads: each has its own last
// error, and an armed fault counts their calls one at a time.
thread_local int lastErrno = 0;
std::recursive_mutex faultCount;  // a hook may make calls of its own

// True when this call has to fail; errno is then set.
bool injected(Call call) {
  if (!anyArmed) return false;
  std::lock_guard lock(faultCount);
  Fault& f = faults[static_cast<size_t>(call)];
  if (f.hookIn != 0 && --f.hookIn == 0) f.hook();
  if (f.remaining == 0) return false;
  if (--f.remaining != 0) return false;
  errno = f.err;
  lastErrno = f.err;
  return true;
}

template <typename T>
T record(T result, T failure) {
  if (result == failure) lastErrno = errno;
  return result;
}

bool recordOk(int rc) {
  if (rc != 0) {
    lastErrno = errno;
    return false;
  }
  return true;
}

// The value of the extended attribute `name` of `fd`, into `value`: its
// length, or -1 with errno set (ENODATA where the file has none).
ssize_t readAttribute(int fd, const char* name, std::vector<char>& value) {
  for (;;) {
    ssize_t length = ::fgetxattr(fd, name, nullptr, 0);
    if (length < 0) return -1;
    value.resize(static_cast<size_t>(length) + 1);
    length = ::fgetxattr(fd, name, value.data(), value.size());
    if (length >= 0 || errno != ERANGE) return length;  // else it grew meanwhile
  }
}

}  // namespace

void ArmedFaults::failNth(Call call, int n, int err) {
  Fault& f = faults[static_cast<size_t>(call)];
  f.remaining = n;
  f.err = err;
  anyArmed = true;
}

void ArmedFaults::beforeNth(Call call, int n, std::function<void()> hook) {
  Fault& f = faults[static_cast<size_t>(call)];
  f.hookIn = n;
  f.hook = std::move(hook);
  anyArmed = true;
}

void ArmedFaults::disarm() {
  for (auto& f : faults) f = Fault{};
  anyArmed = false;
}

int lastError() { return lastErrno; }

int openWithin(int dirFd, const std::string& name, int flags) {
  if (injected(Call::Open)) return -1;
  int fd;
  do fd = ::openat(dirFd, name.c_str(), flags | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  return record(fd, -1);
}

int openFolderWithin(int dirFd, const std::string& path) {
  // A folder that may be passed through but not listed is still a place
  // where names can be made.
  return openWithin(dirFd, path, O_PATH | O_DIRECTORY);
}

bool statWithin(int dirFd, const std::string& name, struct stat& st, bool follow) {
  if (injected(Call::Stat)) return false;
  return recordOk(::fstatat(dirFd, name.c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW));
}

bool readLinkWithin(int dirFd, const std::string& name, std::string& target) {
  if (injected(Call::Stat)) return false;
  std::vector<char> buf(256);
  for (;;) {
    ssize_t n = ::readlinkat(dirFd, name.c_str(), buf.data(), buf.size());
    if (n < 0) return recordOk(-1);
    if (static_cast<size_t>(n) < buf.size()) {
      target.assign(buf.data(), static_cast<size_t>(n));
      return true;
    }
    buf.resize(buf.size() * 2);
  }
}

long nameMaxWithin(int dirFd) {
  long max = ::fpathconf(dirFd, _PC_NAME_MAX);
  return max > 0 ? max : 255;
}

bool mayWrite(int fd) {
  if (injected(Call::Access)) return false;
  // The caller's own rights on the open file, the immutable flag and a
  // read-only mount included.
  if (::faccessat(fd, "", W_OK, AT_EACCESS | AT_EMPTY_PATH) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOENT) return recordOk(-1);
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return recordOk(::faccessat(AT_FDCWD, self.c_str(), W_OK, AT_EACCESS));
}

bool setOwner(int fd, uid_t uid, gid_t gid) {
  if (injected(Call::Attributes)) return false;
  return recordOk(::fchown(fd, uid, gid));
}

bool dropAccessList(int fd) {
  if (injected(Call::Attributes)) return false;
  if (::fremovexattr(fd, "system.posix_acl_access") == 0) return true;
  if (errno == ENODATA || errno == ENOTSUP) return true;
  return recordOk(-1);
}

bool copyAccessList(int fd, int fromFd) {
  if (injected(Call::Attributes)) return false;
  std::vector<char> value;
  const ssize_t n = readAttribute(fromFd, "system.posix_acl_access", value);
  if (n < 0) return errno == ENODATA || errno == ENOTSUP || recordOk(-1);
  return recordOk(::fsetxattr(fd, "system.posix_acl_access", value.data(), static_cast<size_t>(n), 0));
}

bool lockFile(int fd, bool wait) {
  int rc;
  do rc = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
  while (rc != 0 && errno == EINTR);
  return recordOk(rc);
}

bool mayCreateIn(int dirFd) {
  if (injected(Call::Access)) return false;
  return recordOk(::faccessat(dirFd, ".", W_OK | X_OK, AT_EACCESS));
}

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
  if (lim.rlim_cur != RLIM_INFINITY && static_cast<rlim_t>(wanted) > lim.rlim_cur) {
    rlim_t raised = lim.rlim_max == RLIM_INFINITY ? static_cast<rlim_t>(wanted)
                                                  : std::min<rlim_t>(lim.rlim_max, static_cast<rlim_t>(wanted));
    struct rlimit next = lim;
    next.rlim_cur = raised;
    if (::setrlimit(RLIMIT_NOFILE, &next) == 0) lim.rlim_cur = raised;
  }
  return lim.rlim_cur == RLIM_INFINITY ? wanted : static_cast<long>(lim.rlim_cur);
}

bool isPseudoFile(int fd) {
  struct statfs fs {};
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

int openInput(int dirFd, const std::string& name, bool update, bool regularOnly, struct stat& st) {
  // Where only a regular file will do, the open must not wait for the writer
  // of a FIFO; otherwise a FIFO is opened as any reader opens it.
  // Links are followed by the kernel, with every rule it has for them.
  int fd = openWithin(dirFd, name, (update ? O_RDWR : O_RDONLY) | (regularOnly ? O_NONBLOCK : 0));
  if (fd < 0) return -1;
  int err = 0;
  if (!statFile(fd, st)) err = lastErrno;
  else if (S_ISDIR(st.st_mode)) err = EISDIR;
  else if (regularOnly && !S_ISREG(st.st_mode)) err = EINVAL;
  else if (regularOnly && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) err = errno;
  if (err != 0) {
    ::close(fd);
    errno = lastErrno = err;
    return -1;
  }
  return fd;
}

int createUnnamed(int dirFd) {
  if (injected(Call::Create)) return -1;
  int fd;
  do fd = ::openat(dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  while (fd < 0 && errno == EINTR);
  // Kernels without O_TMPFILE take it for O_DIRECTORY and say EISDIR.
  if (fd < 0 && errno == EISDIR) errno = EOPNOTSUPP;
  return record(fd, -1);
}

int createExclusive(int dirFd, const std::string& name) {
  if (injected(Call::Create)) return -1;
  int fd;
  do fd = ::openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  while (fd < 0 && errno == EINTR);
  return record(fd, -1);
}

bool linkUnnamed(int fd, int dirFd, const std::string& name) {
  if (injected(Call::Link)) return false;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), dirFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  // Without /proc the descriptor itself can be linked, where the system allows it.
  if (errno == ENOENT && ::linkat(fd, "", dirFd, name.c_str(), AT_EMPTY_PATH) == 0) return true;
  return recordOk(-1);
}

bool renameWithin(int dirFd, const std::string& from, const std::string& to) {
  if (injected(Call::Rename)) return false;
  return recordOk(::renameat(dirFd, from.c_str(), dirFd, to.c_str()));
}

bool renameToFreeName(int fromDir, const std::string& from, int toDir, const std::string& to) {
  if (injected(Call::Rename)) return false;
  if (::renameat2(fromDir, from.c_str(), toDir, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return recordOk(-1);
  // A file system that cannot rename without replacing: a hard link refuses
  // a taken name just the same.
  if (::linkat(fromDir, from.c_str(), toDir, to.c_str(), 0) != 0) return recordOk(-1);
  if (::unlinkat(fromDir, from.c_str(), 0) == 0) return true;
  const int err = errno;
  ::unlinkat(toDir, to.c_str(), 0);
  errno = err;
  return recordOk(-1);
}

bool exchangeWithin(int dirFd, const std::string& a, const std::string& b) {
  if (injected(Call::Exchange)) return false;
  return recordOk(::renameat2(dirFd, a.c_str(), dirFd, b.c_str(), RENAME_EXCHANGE));
}

bool removeWithin(int dirFd, const std::string& name) {
  if (injected(Call::Delete)) return false;
  return recordOk(::unlinkat(dirFd, name.c_str(), 0));
}

mode_t creationMask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

int64_t currentOffset(int fd) { return ::lseek(fd, 0, SEEK_CUR); }

void widenPipe(int fd, int bytes) {
  struct stat st {};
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
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    closed |= 1u << fd;
    // The lowest free descriptor is the one that was closed.
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) ::close(null);
  }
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
  if (injected(Call::Read)) return -1;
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
  if (errno != ENXIO) return record<off_t>(at, -1);
  // No data at or after `pos`: a hole runs to the end, if `pos` is before it.
  off_t end = ::lseek(fd, 0, SEEK_END);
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

bool setMode(int fd, mode_t mode) {
  if (injected(Call::Attributes)) return false;
  return recordOk(::fchmod(fd, mode));
}

namespace {

// Labels of the security modules and trusted attributes may be set only
// with privileges that a user editing a file need not have; like the owner,
// they are kept where the system allows it. The access control list and the
// user's own attributes are always kept, or the replacement fails.
bool mayBeWithheld(const char* name, int err) {
  return (err == EPERM || err == EACCES) &&
         (std::strncmp(name, "security.", 9) == 0 || std::strncmp(name, "trusted.", 8) == 0);
}

// Copies every extended attribute the caller may read, the access control
// list (system.posix_acl_access) among them. A name that the target's file
// system does not take is passed over.
bool copyExtendedAttributes(int fd, int fromFd) {
  ssize_t size = ::flistxattr(fromFd, nullptr, 0);
  if (size < 0) return errno == ENOTSUP || recordOk(-1);
  std::vector<char> names(static_cast<size_t>(size) + 1);
  size = ::flistxattr(fromFd, names.data(), names.size());
  if (size < 0) return recordOk(-1);
  std::vector<char> value;
  for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(std::strlen(names.data() + at)) + 1) {
    const char* name = names.data() + at;
    const ssize_t length = readAttribute(fromFd, name, value);
    if (length < 0) {
      if (errno == ENODATA) continue;  // removed meanwhile
      return recordOk(-1);
    }
    if (::fsetxattr(fd, name, value.data(), static_cast<size_t>(length), 0) != 0 && errno != ENOTSUP &&
        !mayBeWithheld(name, errno))
      return recordOk(-1);
  }
  return true;
}

}  // namespace

bool copyAttributes(int fd, int fromFd, const struct stat& like) {
  if (injected(Call::Attributes)) return false;
  // The owner goes first: a change of owner clears the set-ID bits.
  if (::fchown(fd, like.st_uid, like.st_gid) != 0) return recordOk(-1);
  if (::fchmod(fd, like.st_mode & 07777) != 0) return recordOk(-1);
  // The access control list comes last: it sets the group bits from its mask.
  return copyExtendedAttributes(fd, fromFd);
}

bool syncFolder(int dirFd) {
  if (injected(Call::Sync)) return false;
  int fd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return recordOk(-1);
  bool ok = recordOk(::fsync(fd));
  ::close(fd);
  return ok;
}

}  // namespace bytewarp::fileops
