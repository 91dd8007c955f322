// What a file has besides its bytes: the owner, the permission bits, the
// access control list and the other extended attributes.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "platform/fault_seam.h"

namespace bytewarp::fileops {
namespace {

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

bool setMode(int fd, mode_t mode) {
  if (injected(Call::Attributes)) return false;
  return recordOk(::fchmod(fd, mode));
}

mode_t creationMask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

bool copyAttributes(int fd, int fromFd, const struct stat& like) {
  if (injected(Call::Attributes)) return false;
  // The owner goes first: a change of owner clears the set-ID bits.
  if (::fchown(fd, like.st_uid, like.st_gid) != 0) return recordOk(-1);
  if (::fchmod(fd, like.st_mode & 07777) != 0) return recordOk(-1);
  // The access control list comes last: it sets the group bits from its mask.
  return copyExtendedAttributes(fd, fromFd);
}

}  // namespace bytewarp::fileops
