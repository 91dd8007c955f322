#include "platform/commit_set.h"

#include <cerrno>

#include "platform/file_ops.h"
#include "platform/hidden_names.h"

namespace bytewarp {
namespace {

bool noExchangeHere(int err) { return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP; }

}  // namespace

CommitSet::CommitSet(std::shared_ptr<Journal> journal, bool durable) : journal_(std::move(journal)), durable_(durable) {}

void CommitSet::add(PrivateFile& file, const struct stat* expected) { items_.push_back({&file, expected}); }

// Before any name changes, every file has its place in the journal: a
// hidden name, or a note that it takes a free name straight away.
bool CommitSet::prepare(Item& item, int& err) {
  PrivateFile& f = *item.file;
  struct stat st {};
  const bool taken = f.folder_->lookUp(f.base_, st, false);
  if (item.expected && !taken) {
    err = ESTALE;  // the file to be replaced has moved away
    return false;
  }
  // A backup name that already is the input's needs nothing.
  if (taken && fileops::sameFile(st, f.self_)) {
    item.step = Step::AlreadyThere;
    return true;
  }
  item.taken = taken;
  if (!taken && !item.expected && f.fd_ >= 0 && f.tempName_.empty()) {
    item.direct = true;
    return journal_->note(*f.folder_, f.base_, "", f.self_.st_ino, err);
  }
  return f.nameIt(err) && (f.fd_ < 0 || f.closeIt(err));
}

bool CommitSet::place(Item& item, int& err) {
  PrivateFile& f = *item.file;
  const int dir = f.folder_->fd();
  if (item.step == Step::AlreadyThere) return true;
  if (item.direct) {
    if (fileops::linkUnnamed(f.fd_, dir, f.base_)) {
      item.step = Step::Linked;
      return f.closeIt(err);
    }
    // Taken meanwhile: it is replaced like any taken name.
    if (fileops::lastError() != EEXIST) {
      err = fileops::lastError();
      return false;
    }
    if (!f.nameIt(err) || !f.closeIt(err)) return false;
  }
  if (!item.taken && !item.expected) {
    if (fileops::renameToFreeName(dir, f.tempName_, dir, f.base_)) {
      item.step = Step::Renamed;
      forgetHidden(dir, f.tempName_);
      return true;
    }
    if (fileops::lastError() != EEXIST) {
      err = fileops::lastError();
      return false;
    }
  }
  if (fileops::exchangeWithin(dir, f.tempName_, f.base_)) {
    item.step = Step::Exchanged;
    if (!item.expected) return true;
    // Only the file that was read is replaced: the hidden name now holds
    // what the name held, and that must be it.
    struct stat was {};
    if (f.folder_->lookUp(f.tempName_, was, false) && fileops::sameFile(was, *item.expected)) return true;
    err = ESTALE;
    return false;
  }
  if (!noExchangeHere(fileops::lastError())) {
    err = fileops::lastError();
    return false;
  }
  // This file system cannot swap two names: the name is replaced outright,
  // which cannot be taken back.
  struct stat now {};
  if (item.expected && (!f.folder_->lookUp(f.base_, now, false) || !fileops::sameFile(now, *item.expected))) {
    err = ESTALE;
    return false;
  }
  if (!fileops::renameWithin(dir, f.tempName_, f.base_)) {
    err = fileops::lastError();
    return false;
  }
  item.step = Step::Replaced;
  return true;
}

// The files the set replaced, and the extra links of names that already
// held their file, now stand only under hidden names: they go. The first
// drop decides: until it is done the set can still be taken back.
bool CommitSet::dropReplaced(int& err) {
  bool first = true;
  for (Item& item : items_) {
    if (item.step != Step::Exchanged && item.step != Step::AlreadyThere) continue;
    PrivateFile& f = *item.file;
    if (!fileops::removeWithin(f.folder_->fd(), f.tempName_)) {
      if (first) {
        err = fileops::lastError();
        return false;
      }
      journal_->keep();  // the next run drops what is left
      continue;
    }
    first = false;
    forgetHidden(f.folder_->fd(), f.tempName_);
  }
  return true;
}

// Changes every name back, the last first, and removes the hidden names of
// the run's files. Where a step cannot be undone, the names stay as they
// are and the journal stays for the next run.
void CommitSet::undo() {
  bool whole = true;
  for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
    PrivateFile& f = *it->file;
    const int dir = f.folder_->fd();
    switch (it->step) {
      case Step::Exchanged:
        whole = fileops::exchangeWithin(dir, f.tempName_, f.base_) && whole;
        break;
      case Step::Linked:
      case Step::Renamed: whole = fileops::removeWithin(dir, f.base_) && whole; break;
      case Step::Replaced: whole = false; break;
      case Step::Waiting:
      case Step::AlreadyThere: break;
    }
  }
  if (!whole) {
    journal_->keep();
    settleAll();
    return;
  }
  for (Item& item : items_) {
    PrivateFile& f = *item.file;
    if (f.tempName_.empty() || item.step == Step::Renamed) continue;
    (void)fileops::removeWithin(f.folder_->fd(), f.tempName_);
    forgetHidden(f.folder_->fd(), f.tempName_);
  }
  settleAll();
  journal_->remove();
}

void CommitSet::settleAll() {
  for (Item& item : items_) item.file->settled_ = true;
}

bool CommitSet::commit(int& err, const PrivateFile*& failed) {
  // A signal that would end the run waits; should one come, the set is
  // taken back before it takes effect.
  const SignalHold hold;
  failed = nullptr;
  err = 0;
  // One file for a free name needs no hidden name at all.
  if (items_.size() == 1 && !items_[0].expected && !journal_->used()) {
    PrivateFile& f = *items_[0].file;
    if (f.fd_ >= 0 && f.tempName_.empty()) {
      failed = &f;
      if (fileops::linkUnnamed(f.fd_, f.folder_->fd(), f.base_)) {
        f.settled_ = true;
        if (!f.closeIt(err)) {
          (void)fileops::removeWithin(f.folder_->fd(), f.base_);
          return false;
        }
        if (durable_) (void)fileops::syncFolder(f.folder_->fd());
        return true;
      }
      if (fileops::lastError() != EEXIST) {
        err = fileops::lastError();
        return false;
      }
    }
  }
  for (Item& item : items_)
    if (!prepare(item, err)) {
      failed = item.file;
      undo();
      return false;
    }
  // Several names need their list on disk before the first step. One name
  // left half way by a crash of the system costs no data (the old file
  // stays under its hidden name), so its list is not synced.
  if (items_.size() > 1 && !journal_->sync(err)) {
    undo();
    return false;
  }
  for (Item& item : items_)
    if (!place(item, err) || hold.pending()) {
      if (err == 0) err = EINTR;  // a signal came: the run ends as it began
      failed = item.file;
      undo();
      return false;
    }
  // The set stands. The folder's sync only makes it surer to survive a
  // crash of the system, so a failure there does not undo the run.
  if (durable_ && !items_.empty()) (void)fileops::syncFolder(items_[0].file->folder_->fd());
  if (!journal_->mark(true, err) || !dropReplaced(err)) {
    int ignored = 0;
    (void)journal_->mark(false, ignored);
    undo();
    return false;
  }
  settleAll();
  journal_->remove();
  return true;
}

}  // namespace bytewarp
