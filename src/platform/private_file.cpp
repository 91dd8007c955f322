#include "platform/private_file.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <unistd.h>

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

// The hidden names that stand while the run goes on, for a signal handler
// to remove before the process ends: fixed slots, so that the handler reads
// nothing that is being allocated.
struct HiddenSlot {
  std::atomic<int> dirFd{-1};
  char name[32] = {};
};
constexpr size_t kSlots = 1100;  // a split parks up to 999 chunks
HiddenSlot slots[kSlots];

void removeHiddenAndDie(int sig) {
  for (auto& slot : slots) {
    int dir = slot.dirFd.load();
    if (dir >= 0) ::unlinkat(dir, slot.name, 0);
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void watchSignals() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ}) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;  // ignored stays ignored
    struct sigaction act {};
    act.sa_handler = removeHiddenAndDie;
    sigemptyset(&act.sa_mask);
    ::sigaction(sig, &act, nullptr);
  }
}

void remember(int dirFd, const std::string& name) {
  watchSignals();
  for (auto& slot : slots) {
    if (slot.dirFd.load() >= 0) continue;
    std::strncpy(slot.name, name.c_str(), sizeof slot.name - 1);
    slot.dirFd.store(dirFd);
    return;
  }
}

void forget(int dirFd, const std::string& name) {
  for (auto& slot : slots)
    if (slot.dirFd.load() == dirFd && name == slot.name) {
      slot.dirFd.store(-1);
      return;
    }
}

// Tries fresh names until `take(name)` succeeds or fails for another reason
// than a name already taken; returns the name taken, or an empty one.
template <typename Take>
std::string takeFreshName(int dirFd, Take take) {
  for (int i = 0; i < kNameTries; ++i) {
    std::string name = freshName();
    if (take(name)) {
      remember(dirFd, name);
      return name;
    }
    if (fileops::lastError() != EEXIST) break;
  }
  return {};
}

}  // namespace

std::unique_ptr<PrivateFile> PrivateFile::create(std::shared_ptr<Folder> folder, const std::string& base, int& err) {
  std::unique_ptr<PrivateFile> f(new PrivateFile);
  f->folder_ = std::move(folder);
  f->base_ = base;
  if (base.empty() || base == "." || base == "..") {
    err = EISDIR;
    return nullptr;
  }
  // A name that could never be given, or a folder at the name that could
  // never be replaced: say so before any work.
  if (!f->folder_->takes(base, err)) return nullptr;
  struct stat st {};
  if (f->folder_->lookUp(base, st, false) && S_ISDIR(st.st_mode)) {
    err = EISDIR;
    return nullptr;
  }
  if (!f->open(err)) return nullptr;
  return f;
}

std::unique_ptr<PrivateFile> PrivateFile::scratch(std::shared_ptr<Folder> folder, int& err) {
  std::unique_ptr<PrivateFile> f(new PrivateFile);
  f->folder_ = std::move(folder);
  if (!f->open(err)) return nullptr;
  return f;
}

std::unique_ptr<PrivateFile> PrivateFile::linkOf(int fd, std::shared_ptr<Folder> folder, const std::string& base,
                                                 int& err) {
  std::unique_ptr<PrivateFile> f(new PrivateFile);
  f->folder_ = std::move(folder);
  f->base_ = base;
  if (!f->folder_->takes(base, err)) return nullptr;
  const int dir = f->folder_->fd();
  f->tempName_ = takeFreshName(dir, [&](const std::string& name) { return fileops::linkUnnamed(fd, dir, name); });
  if (f->tempName_.empty()) {
    err = fileops::lastError();
    return nullptr;
  }
  return f;
}

bool PrivateFile::open(int& err) {
  const int dir = folder_->fd();
  fd_ = fileops::createUnnamed(dir);
  if (fd_ < 0 && (fileops::lastError() == EOPNOTSUPP || fileops::lastError() == EINVAL)) {
    // This file system has no unnamed files: a fresh hidden name instead.
    tempName_ = takeFreshName(dir, [&](const std::string& name) {
      fd_ = fileops::createExclusive(dir, name);
      return fd_ >= 0;
    });
  }
  // A folder's default access list would let others into the file: a new
  // file gets only what the run gives it.
  if (fd_ < 0 || !fileops::dropAccessList(fd_)) {
    err = fileops::lastError();
    return false;
  }
  return true;
}

PrivateFile::~PrivateFile() {
  if (fd_ >= 0) fileops::closeFile(fd_);
  if (!committed_ && !tempName_.empty()) {
    fileops::removeWithin(folder_->fd(), tempName_);
    forget(folder_->fd(), tempName_);
  }
}

bool PrivateFile::nameIt(int& err) {
  if (tempName_.empty()) {
    const int dir = folder_->fd();
    tempName_ = takeFreshName(dir, [&](const std::string& name) { return fileops::linkUnnamed(fd_, dir, name); });
  }
  if (tempName_.empty()) err = fileops::lastError();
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

bool PrivateFile::commit(bool durable, int& err, const struct stat* expected) {
  const int dir = folder_->fd();
  if (tempName_.empty() && !expected) {
    // A free name takes the unnamed file straight away: nothing hidden is
    // ever left behind.
    if (fileops::linkUnnamed(fd_, dir, base_)) {
      if (!fileops::statFile(fd_, self_) || !closeIt(err)) {
        if (err == 0) err = fileops::lastError();
        fileops::removeWithin(dir, base_);
        return false;
      }
      committed_ = tookFreeName_ = true;
      if (durable) fileops::syncFolder(dir);
      return true;
    }
    if (fileops::lastError() != EEXIST) {
      err = fileops::lastError();
      return false;
    }
  }
  if (!nameIt(err)) return false;
  if (fd_ >= 0 && !closeIt(err)) return false;
  if (expected) {
    struct stat st {};
    if (!folder_->lookUp(base_, st, false)) {
      err = fileops::lastError();
      return false;
    }
    if (!fileops::sameFile(st, *expected)) {
      err = ESTALE;
      return false;
    }
  }
  if (!fileops::renameWithin(dir, tempName_, base_)) {
    err = fileops::lastError();
    return false;
  }
  forget(dir, tempName_);
  committed_ = true;
  // The result stands under its name whether or not the folder's sync
  // succeeds; a failure there only leaves the rename less certain to survive
  // a crash of the system, so it does not undo the run's success.
  if (durable) fileops::syncFolder(dir);
  return true;
}

void PrivateFile::withdraw() {
  struct stat st {};
  if (committed_ && tookFreeName_ && folder_->lookUp(base_, st, false) && fileops::sameFile(st, self_))
    fileops::removeWithin(folder_->fd(), base_);
}

}  // namespace bytewarp
