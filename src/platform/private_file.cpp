#include "platform/private_file.h"

#include <cerrno>
#include <random>
#include <sys/stat.h>

#include "platform/file_ops.h"

namespace bytewarp {
namespace {

// A hidden name that is unlikely to be taken; a taken one is tried again.
std::string freshName() {
  static std::mt19937_64 random{std::random_device{}()};
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string name = ".bytewarp-";
  for (uint64_t v = random(), i = 0; i < 10; ++i, v /= 36) name += digits[v % 36];
  return name;
}

constexpr int kNameTries = 100;

// Tries fresh names until `take(name)` succeeds or fails for another reason
// than a name already taken; returns the name taken, or an empty one.
template <typename Take>
std::string takeFreshName(Take take) {
  for (int i = 0; i < kNameTries; ++i) {
    std::string name = freshName();
    if (take(name)) return name;
    if (fileops::lastError() != EEXIST) break;
  }
  return {};
}

}  // namespace

std::unique_ptr<PrivateFile> PrivateFile::create(const std::string& destination, int& err) {
  std::unique_ptr<PrivateFile> f(new PrivateFile);
  f->destination_ = destination;
  const size_t slash = destination.find_last_of('/');
  f->folder_ = slash == std::string::npos ? "." : slash == 0 ? "/" : destination.substr(0, slash);
  f->base_ = slash == std::string::npos ? destination : destination.substr(slash + 1);
  if (f->base_.empty()) {
    err = EISDIR;
    return nullptr;
  }
  // A folder at the name could never be replaced; say so before any work.
  struct stat st {};
  if (fileops::statName(destination, st, false) && S_ISDIR(st.st_mode)) {
    err = EISDIR;
    return nullptr;
  }
  if (!f->open(err)) return nullptr;
  return f;
}

std::unique_ptr<PrivateFile> PrivateFile::scratch(const std::string& folder, int& err) {
  std::unique_ptr<PrivateFile> f(new PrivateFile);
  f->folder_ = folder;
  if (!f->open(err)) return nullptr;
  return f;
}

bool PrivateFile::open(int& err) {
  dirFd_ = fileops::openFolder(folder_);
  if (dirFd_ < 0) {
    err = fileops::lastError();
    return false;
  }
  fd_ = fileops::createUnnamed(dirFd_);
  if (fd_ < 0 && (fileops::lastError() == EOPNOTSUPP || fileops::lastError() == EINVAL)) {
    // This file system has no unnamed files: a fresh hidden name instead.
    tempName_ = takeFreshName([&](const std::string& name) {
      fd_ = fileops::createExclusive(dirFd_, name);
      return fd_ >= 0;
    });
  }
  if (fd_ < 0) {
    err = fileops::lastError();
    return false;
  }
  return true;
}

PrivateFile::~PrivateFile() {
  if (fd_ >= 0) fileops::closeFile(fd_);
  if (!committed_ && !tempName_.empty()) fileops::removeWithin(dirFd_, tempName_);
  if (dirFd_ >= 0) fileops::closeFile(dirFd_);
}

// An unnamed file cannot be linked over an existing name: it gets a fresh
// one first, which the rename then moves over the destination.
bool PrivateFile::nameIt(int& err) {
  if (tempName_.empty())
    tempName_ = takeFreshName([&](const std::string& name) { return fileops::linkUnnamed(fd_, dirFd_, name); });
  if (tempName_.empty()) err = fileops::lastError();
  return !tempName_.empty();
}

bool PrivateFile::commit(bool durable, int& err) {
  if (!nameIt(err)) return false;
  int fd = fd_;
  fd_ = -1;
  if (!fileops::closeFile(fd) || !fileops::renameWithin(dirFd_, tempName_, base_)) {
    err = fileops::lastError();
    return false;
  }
  committed_ = true;
  // The result stands under its name whether or not the folder's sync
  // succeeds; a failure there only leaves the rename less certain to survive
  // a crash of the system, so it does not undo the run's success.
  if (durable) fileops::syncFolder(dirFd_);
  return true;
}

}  // namespace bytewarp
