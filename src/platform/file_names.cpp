// The calls that open, make, name and remove files, relative to held folders.
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/fault_seam.h"

namespace bytewarp::fileops {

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

bool syncFolder(int dirFd) {
  if (injected(Call::Sync)) return false;
  int fd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return recordOk(-1);
  bool ok = recordOk(::fsync(fd));
  ::close(fd);
  return ok;
}

}  // namespace bytewarp::fileops
