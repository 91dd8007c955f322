#include "platform/journal.h"

#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <vector>

#include "platform/file_ops.h"
#include "platform/hidden_names.h"

namespace bytewarp {
namespace {

// The header, then one state byte: 'p' while the set is being put in
// place, 's' once it stands. Each entry follows as six fields, each ended
// by a zero byte: "e", the folder ("" for the journal's own, otherwise its
// device and inode and then its path), the final name, the hidden name and
// the file's inode.
constexpr std::string_view kHeader = "bytewarp journal\n";
constexpr char kPutting = 'p', kStanding = 's';

std::string journalName(const Folder& home, const std::string& name) {
  std::string plain = "." + name + ".bytewarp";
  int err = 0;
  if (home.takes(plain, err)) return plain;
  // A name too long to take the additions: its hash stands for it.
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
  static const char hex[] = "0123456789abcdef";
  std::string hashed = ".bytewarp-journal-";
  for (int i = 60; i >= 0; i -= 4) hashed += hex[(h >> i) & 15];
  return hashed;
}

std::string folderKey(const struct stat& st) {
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

struct Entry {
  std::string folderKey, folderPath, finalName, hidden;
  ino_t ino = 0;
};

bool readAll(int fd, std::string& bytes) {
  char buf[65536];
  for (int64_t pos = 0;;) {
    ssize_t n = fileops::readAt(fd, buf, sizeof buf, pos);
    if (n < 0) return false;
    if (n == 0) return true;
    bytes.append(buf, static_cast<size_t>(n));
    pos += n;
  }
}

// Entries in the order they were noted; a journal cut short by a kill ends
// at its last whole entry.
bool parse(const std::string& bytes, char& state, std::vector<Entry>& entries) {
  // Cut short before its first entry: it lists nothing.
  if (bytes.size() <= kHeader.size() && kHeader.compare(0, bytes.size(), bytes) == 0) {
    state = kPutting;
    return true;
  }
  if (bytes.compare(0, kHeader.size(), kHeader) != 0) return false;
  state = bytes[kHeader.size()];
  std::vector<std::string> fields;
  size_t at = kHeader.size() + 1;
  for (size_t end; (end = bytes.find('\0', at)) != std::string::npos; at = end + 1) {
    fields.emplace_back(bytes, at, end - at);
    if (fields.size() < 6) continue;
    if (fields[0] != "e") return false;
    Entry e{fields[1], fields[2], fields[3], fields[4], static_cast<ino_t>(std::strtoull(fields[5].c_str(), nullptr, 10))};
    entries.push_back(std::move(e));
    fields.clear();
  }
  return true;
}

// The folder an entry's names stand in: the journal's own, or the one at
// its path while that is still the same folder.
int folderOf(const Entry& e, int homeFd, std::vector<int>& opened) {
  if (e.folderKey.empty()) return homeFd;
  int fd = fileops::openFolderWithin(AT_FDCWD, e.folderPath);
  if (fd < 0) return -1;
  opened.push_back(fd);
  struct stat st {};
  if (!fileops::statFile(fd, st) || folderKey(st) != e.folderKey) return -1;
  return fd;
}

bool inode(int dir, const std::string& name, ino_t& ino) {
  struct stat st {};
  if (name.empty() || !fileops::statWithin(dir, name, st, false)) return false;
  ino = st.st_ino;
  return true;
}

// Puts one entry back. While the set was being put in place: a file of the
// run's at the final name is taken away again (swapped back where the
// hidden name holds what it replaced), and a hidden name that holds the
// run's file goes. Once the set stood, only hidden names are left to drop.
bool putBack(const Entry& e, int dir, bool standing) {
  ino_t atFinal = 0, atHidden = 0;
  const bool hiddenThere = inode(dir, e.hidden, atHidden);
  if (standing) return !hiddenThere || fileops::removeWithin(dir, e.hidden);
  const bool oursAtFinal = inode(dir, e.finalName, atFinal) && atFinal == e.ino;
  // A file made under its hidden name before its inode was known is ours.
  const bool oursHidden = hiddenThere && (atHidden == e.ino || e.ino == 0);
  if (oursAtFinal && hiddenThere && !oursHidden)
    return fileops::exchangeWithin(dir, e.hidden, e.finalName) && fileops::removeWithin(dir, e.hidden);
  if (oursAtFinal && !hiddenThere) return fileops::removeWithin(dir, e.finalName);
  if (oursHidden) return fileops::removeWithin(dir, e.hidden);
  return true;
}

// Recovers the journal `name` in `home` where its run is gone; with `wait`,
// waits for a run that still holds it to end.
bool recoverAt(const std::shared_ptr<Folder>& home, const std::string& name, bool wait, int& err) {
  const int fd = fileops::openWithin(home->fd(), name, O_RDWR | O_NOFOLLOW);
  if (fd < 0) {
    if (fileops::lastError() == ENOENT) return true;
    err = fileops::lastError();
    return false;
  }
  struct Closer {
    int fd;
    ~Closer() { (void)fileops::closeFile(fd); }  // read only: nothing to lose
  } closer{fd};
  if (!fileops::lockFile(fd, wait)) {
    if (fileops::lastError() == EWOULDBLOCK) return true;  // its run is still at work
    err = fileops::lastError();
    return false;
  }
  // The run may have finished, or another recovered it, before the lock came.
  struct stat mine {}, named {};
  if (!fileops::statFile(fd, mine) || !home->lookUp(name, named, false) || !fileops::sameFile(mine, named))
    return true;
  std::string bytes;
  char state = 0;
  std::vector<Entry> entries;
  if (!readAll(fd, bytes)) {
    err = fileops::lastError();
    return false;
  }
  if (!parse(bytes, state, entries)) {
    err = EBADMSG;
    return false;
  }
  std::vector<int> opened;
  bool whole = true;
  for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
    const int dir = folderOf(*e, home->fd(), opened);
    if (dir < 0 || !putBack(*e, dir, state == kStanding)) {
      if (whole) err = fileops::lastError() ? fileops::lastError() : ESTALE;
      whole = false;
    }
  }
  for (int o : opened) (void)fileops::closeFile(o);  // folders held for lookups
  if (!whole) return false;
  (void)fileops::syncFolder(home->fd());  // the journal goes only once the folder is as it was
  if (!fileops::removeWithin(home->fd(), name)) {
    err = fileops::lastError();
    return false;
  }
  return true;
}

}  // namespace

Journal::Journal(std::shared_ptr<Folder> home, std::string name) : home_(std::move(home)) {
  name_ = journalName(*home_, name);
}

Journal::~Journal() {
  // Every file that noted a hidden name here has gone, and with it the name.
  remove();
}

bool Journal::recoverLeftover(int& err) { return recoverAt(home_, name_, false, err); }

bool Journal::create(int& err) {
  const int dir = home_->fd();
  std::string first(kHeader);
  first += kPutting;
  for (int tries = 0; tries < 100; ++tries) {
    // Made without a name, locked and written first, so that no other run
    // ever sees it half made.
    int fd = fileops::createUnnamed(dir);
    const bool unnamed = fd >= 0;
    if (!unnamed && (fileops::lastError() == EOPNOTSUPP || fileops::lastError() == EINVAL))
      fd = fileops::createExclusive(dir, name_);
    if (fd < 0 && fileops::lastError() != EEXIST) {
      err = fileops::lastError();
      return false;
    }
    if (fd >= 0) {
      fd_ = fd;
      length_ = 0;
      if (!fileops::lockFile(fd, true) || !append(first, err) || (unnamed && !fileops::linkUnnamed(fd, dir, name_))) {
        if (err == 0) err = fileops::lastError();
        // Already failing: the first error is the one told.
        (void)fileops::closeFile(fd);
        fd_ = -1;
        if (!unnamed) (void)fileops::removeWithin(dir, name_);
        if (err != EEXIST) return false;
        err = 0;
      } else {
        rememberHidden(dir, name_);
        return true;
      }
    }
    // Another run's journal of the same name: wait for that run, and put
    // back what it left if it is gone.
    if (!recoverAt(home_, name_, true, err)) return false;
  }
  err = EEXIST;
  return false;
}

bool Journal::append(const std::string& bytes, int& err) {
  ssize_t n = fileops::writeAt(fd_, bytes.data(), bytes.size(), length_);
  if (n != static_cast<ssize_t>(bytes.size())) {
    err = n < 0 ? fileops::lastError() : EIO;
    return false;
  }
  length_ += n;
  return true;
}

bool Journal::note(const Folder& folder, const std::string& finalName, const std::string& hidden, ino_t ino,
                   int& err) {
  if (fd_ < 0 && !create(err)) return false;
  std::string key, path;
  struct stat homeStat {}, folderStat {};
  if (folder.fd() != home_->fd()) {
    if (!fileops::statFile(home_->fd(), homeStat) || !fileops::statFile(folder.fd(), folderStat)) {
      err = fileops::lastError();
      return false;
    }
    if (!fileops::sameFile(homeStat, folderStat)) {
      key = folderKey(folderStat);
      if (!fileops::readLinkWithin(AT_FDCWD, "/proc/self/fd/" + std::to_string(folder.fd()), path)) {
        err = fileops::lastError();
        return false;
      }
    }
  }
  std::string entry;
  for (const std::string& field : {std::string("e"), key, path, finalName, hidden, std::to_string(ino)})
    entry.append(field).push_back('\0');
  return append(entry, err);
}

bool Journal::sync(int& err) {
  if (fd_ < 0 || fileops::syncFile(fd_)) return true;
  err = fileops::lastError();
  return false;
}

bool Journal::mark(bool standing, int& err) {
  if (fd_ < 0) return true;
  const char state = standing ? kStanding : kPutting;
  if (fileops::writeAt(fd_, &state, 1, static_cast<int64_t>(kHeader.size())) == 1) return true;
  err = fileops::lastError();
  return false;
}

void Journal::remove() {
  if (fd_ < 0) return;
  // While the lock is held, no other run removes or makes this name.
  if (!keep_) (void)fileops::removeWithin(home_->fd(), name_);
  forgetHidden(home_->fd(), name_);
  // The lock goes with the descriptor; the journal's bytes matter no more.
  (void)fileops::closeFile(fd_);
  fd_ = -1;
}

}  // namespace bytewarp
