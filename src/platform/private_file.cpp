#include "platform/private_file.h"

#include <cerrno>
#include <fcntl.h>

#include "platform/file_ops.h"
#include "platform/hidden_names.h"

namespace bytewarp {
namespace {

constexpr int kNameTries = 100;

// Tries fresh names, each noted first, until `take(name)` succeeds or fails
// for another reason than a name already taken; returns the name taken, or
// an empty one with `err` set.
template <typename Take>
std::string takeHiddenName(const Folder& folder, const std::string& base, Journal* journal, ino_t ino, int& err,
                           Take take) {
  for (int i = 0; i < kNameTries; ++i) {
    std::string name = freshHiddenName();
    if (journal && !journal->note(folder, base, name, ino, err)) return {};
    if (take(name)) {
      rememberHidden(folder.fd(), name);
      return name;
    }
    if (fileops::lastError() != EEXIST) break;
  }
  err = fileops::lastError();
  return {};
}

// A name that could never be given, or a folder at the name that could
// never be replaced: said before any work.
bool nameCanBeGiven(const Folder& folder, const std::string& base, int& err) {
  if (base.empty() || base == "." || base == "..") {
    err = EISDIR;
    return false;
  }
  if (!folder.takes(base, err)) return false;
  struct stat st {};
  if (folder.lookUp(base, st, false) && S_ISDIR(st.st_mode)) {
    err = EISDIR;
    return false;
  }
  return true;
}

}  // namespace

bool PrivateFile::mayCreate(const Folder& folder, const std::string& base, int& err) {
  if (!nameCanBeGiven(folder, base, err)) return false;
  if (fileops::mayCreateIn(folder.fd())) return true;
  err = fileops::lastError();
  return false;
}

std::unique_ptr<PrivateFile> PrivateFile::create(std::shared_ptr<Folder> folder, const std::string& base,
                                                 std::shared_ptr<Journal> journal, int& err) {
  if (!nameCanBeGiven(*folder, base, err)) return nullptr;
  std::unique_ptr<PrivateFile> f(new PrivateFile);
  f->folder_ = std::move(folder);
  f->journal_ = std::move(journal);
  f->base_ = base;
  if (!f->open(err)) return nullptr;
  return f;
}

std::unique_ptr<PrivateFile> PrivateFile::scratch(std::shared_ptr<Folder> folder, int& err) {
  std::unique_ptr<PrivateFile> f(new PrivateFile);
  f->folder_ = std::move(folder);
  if (!f->open(err)) return nullptr;
  return f;
}

std::unique_ptr<PrivateFile> PrivateFile::linkOf(int fd, const struct stat& st, std::shared_ptr<Folder> folder,
                                                 const std::string& base, std::shared_ptr<Journal> journal,
                                                 int& err) {
  std::unique_ptr<PrivateFile> f(new PrivateFile);
  f->folder_ = std::move(folder);
  f->journal_ = std::move(journal);
  f->base_ = base;
  f->self_ = st;
  if (!f->folder_->takes(base, err)) return nullptr;
  const int dir = f->folder_->fd();
  f->tempName_ = takeHiddenName(*f->folder_, base, f->journal_.get(), st.st_ino, err,
                                [&](const std::string& name) { return fileops::linkUnnamed(fd, dir, name); });
  if (f->tempName_.empty()) return nullptr;
  return f;
}

bool PrivateFile::open(int& err) {
  const int dir = folder_->fd();
  fd_ = fileops::createUnnamed(dir);
  if (fd_ < 0 && (fileops::lastError() == EOPNOTSUPP || fileops::lastError() == EINVAL)) {
    // This file system has no unnamed files: a fresh hidden name instead,
    // whose inode is not known until it is made.
    tempName_ = takeHiddenName(*folder_, base_, journal_.get(), 0, err, [&](const std::string& name) {
      fd_ = fileops::createExclusive(dir, name);
      return fd_ >= 0;
    });
    if (fd_ < 0) return false;
  }
  // A folder's default access list would let others into the file: a new
  // file gets only what the run gives it.
  if (fd_ < 0 || !fileops::dropAccessList(fd_) || !describe(err)) {
    if (err == 0) err = fileops::lastError();
    return false;
  }
  // With its inode known, the hidden file is noted again, as the run's own.
  if (!tempName_.empty() && journal_ && !journal_->note(*folder_, base_, tempName_, self_.st_ino, err)) return false;
  return true;
}

bool PrivateFile::describe(int& err) {
  if (fileops::statFile(fd_, self_)) return true;
  err = fileops::lastError();
  return false;
}

PrivateFile::~PrivateFile() {
  // A file that goes uncommitted is dropped: a failure here loses nothing
  // the run was asked for, and the journal lists a hidden name left behind.
  if (fd_ >= 0) (void)fileops::closeFile(fd_);
  if (!settled_ && !tempName_.empty()) {
    (void)fileops::removeWithin(folder_->fd(), tempName_);
    forgetHidden(folder_->fd(), tempName_);
  }
}

bool PrivateFile::nameIt(int& err) {
  if (!tempName_.empty()) return true;
  const int dir = folder_->fd();
  tempName_ = takeHiddenName(*folder_, base_, journal_.get(), self_.st_ino, err,
                             [&](const std::string& name) { return fileops::linkUnnamed(fd_, dir, name); });
  return !tempName_.empty();
}

bool PrivateFile::closeIt(int& err) {
  int fd = fd_;
  fd_ = -1;
  if (fileops::closeFile(fd)) return true;
  err = fileops::lastError();
  return false;
}

bool PrivateFile::park(int& err) { return nameIt(err) && closeIt(err); }

}  // namespace bytewarp
