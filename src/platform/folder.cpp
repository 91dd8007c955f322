#include "platform/folder.h"

#include <cerrno>
#include <fcntl.h>

#include "platform/file_ops.h"

namespace bytewarp {
namespace {

// "dir/name" into "dir" and "name"; "name" into "." and "name"; "/name" into "/" and "name".
void splitName(const std::string& name, std::string& dir, std::string& base) {
  const size_t slash = name.find_last_of('/');
  dir = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
  base = slash == std::string::npos ? name : name.substr(slash + 1);
}

// As many links as the system itself follows in one name.
constexpr int kMaxLinks = 40;

}  // namespace

std::shared_ptr<Folder> Folder::at(const std::string& path, int& err) {
  int fd = fileops::openFolderWithin(AT_FDCWD, path);
  if (fd < 0) {
    err = fileops::lastError();
    return nullptr;
  }
  return std::shared_ptr<Folder>(new Folder(fd));
}

std::shared_ptr<Folder> Folder::holding(const std::string& name, std::string& base, int& err) {
  std::string dir;
  splitName(name, dir, base);
  if (base.empty()) {
    err = EISDIR;
    return nullptr;
  }
  return at(dir, err);
}

std::shared_ptr<Folder> Folder::followLinks(std::shared_ptr<Folder> folder, std::string& base, int& err) {
  for (int links = 0;; ++links) {
    struct stat st {};
    if (!folder->lookUp(base, st, false) || !S_ISLNK(st.st_mode)) return folder;  // the open tells what is wrong
    if (links == kMaxLinks) {
      err = ELOOP;
      return nullptr;
    }
    std::string target, dir;
    if (!fileops::readLinkWithin(folder->fd(), base, target)) {
      err = fileops::lastError();
      return nullptr;
    }
    splitName(target, dir, base);
    if (base.empty()) {
      err = EISDIR;
      return nullptr;
    }
    if (dir == ".") continue;
    // A relative link is read from the folder that holds it.
    int fd = fileops::openFolderWithin(target[0] == '/' ? AT_FDCWD : folder->fd(), dir);
    if (fd < 0) {
      err = fileops::lastError();
      return nullptr;
    }
    folder = std::shared_ptr<Folder>(new Folder(fd));
  }
}

Folder::~Folder() { (void)fileops::closeFile(fd_); }  // held for lookups only

bool Folder::takes(const std::string& base, int& err) const {
  if (static_cast<long>(base.size()) <= fileops::nameMaxWithin(fd_)) return true;
  err = ENAMETOOLONG;
  return false;
}

bool Folder::lookUp(const std::string& base, struct stat& st, bool follow) const {
  return fileops::statWithin(fd_, base, st, follow);
}


}  // namespace bytewarp
