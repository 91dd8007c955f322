// Thin wrappers over the POSIX file calls the tool makes. Every call goes
// through here so that a test can make the n-th call of a kind fail with a
// chosen errno; the check is one compare per call when no fault is armed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace bytewarp::fileops {

enum class Call {
  Open, Create, Read, Write, Sync, SetLength, Rename, Delete, Close, Stat, Link, Attributes, Access, Seek, Exchange,
  kCount
};

// Faults armed for a test, for as long as the object lives: whichever way
// the scope is left (a failed assertion too), every fault and hook is
// disarmed and the call counters are reset.
class ArmedFaults {
 public:
  ArmedFaults() = default;
  ~ArmedFaults() { disarm(); }
  ArmedFaults(const ArmedFaults&) = delete;
  ArmedFaults& operator=(const ArmedFaults&) = delete;
  // The n-th future call (1 = the next one) of `call` fails with `err`.
  void failNth(Call call, int n, int err);
  // Runs `hook` right before the n-th future call (1 = the next one) of
  // `call`, which then goes on as usual: a test makes another process's
  // move (a name swapped, a signal) happen at an exact point of the run.
  void beforeNth(Call call, int n, std::function<void()> hook);
  // Disarms everything before the object goes.
  void disarm();
};

// The errno of the last failed call made through these wrappers.
int lastError();

// Two descriptions of one file.
inline bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens the input of a run, `name` in the folder `dirFd`, for reading or with `update` also for writing,
// and describes it in `st`. A folder fails with EISDIR, and with
// `regularOnly` anything but a regular file fails with EINVAL, without
// waiting for the writer of a FIFO (Call::Open, Call::Stat).
[[nodiscard]] int openInput(int dirFd, const std::string& name, bool update, bool regularOnly, struct stat& st);
// Opens `name` in the folder `dirFd` with `flags` (Call::Open).
[[nodiscard]] int openWithin(int dirFd, const std::string& name, int flags);
// Opens the folder `path`, relative to the folder `dirFd` where it is not
// absolute (Call::Open).
[[nodiscard]] int openFolderWithin(int dirFd, const std::string& path);
// stat of `name` in `dirFd`; `follow` goes through a symbolic link (Call::Stat).
[[nodiscard]] bool statWithin(int dirFd, const std::string& name, struct stat& st, bool follow);
// What the symbolic link `name` in `dirFd` holds (Call::Stat).
[[nodiscard]] bool readLinkWithin(int dirFd, const std::string& name, std::string& target);
// The longest name a folder takes.
long nameMaxWithin(int dirFd);
// False with EACCES, EPERM (an immutable file) or EROFS where the caller may
// not write the open file `fd` (Call::Access).
[[nodiscard]] bool mayWrite(int fd);
// Sets the owner and group of `fd`; -1 keeps one as it is (Call::Attributes).
[[nodiscard]] bool setOwner(int fd, uid_t uid, gid_t gid);
// Removes an access control list that a new file took from its folder's
// default one; a file system without lists has none (Call::Attributes).
[[nodiscard]] bool dropAccessList(int fd);
// Copies the access control list of `fromFd`, where it has one, to `fd` (Call::Attributes).
[[nodiscard]] bool copyAccessList(int fd, int fromFd);
// An exclusive lock on the open file `fd`, held until it is closed (or the
// process ends). Without `wait`, false with EWOULDBLOCK where another
// process holds it.
[[nodiscard]] bool lockFile(int fd, bool wait);
// False with the reason where the caller may not make names in the folder
// `dirFd` (a read-only mount, no write permission).
[[nodiscard]] bool mayCreateIn(int dirFd);
// /dev/null for writing: where a dry run sends what it would have written (Call::Open).
[[nodiscard]] int openNull();
// Closes standard output, so that its reader sees the end, and leaves
// /dev/null in its place (Call::Close).
[[nodiscard]] bool closeStandardOutput();
// Raises the soft limit of open descriptors towards `wanted` (as far as the
// hard limit lets it); returns the limit in force.
long raiseOpenFileLimit(long wanted);
// A file whose length says nothing of its content: the files of /proc, /sys
// and the like, which tell 0 or a page's size.
bool isPseudoFile(int fd);
// Moves the descriptor's own offset to `pos` (a redirected standard input
// ends where the run stopped reading it).
[[nodiscard]] bool setOffset(int fd, int64_t pos);
// A file-size limit fails the write with EFBIG instead of ending the process.
void ignoreFileSizeSignal();
// A new file without a name in the folder `dirFd`, readable and writable by
// its owner only (O_TMPFILE); fails with EOPNOTSUPP where the file system
// cannot make one (Call::Create).
[[nodiscard]] int createUnnamed(int dirFd);
// A new file named `name` in `dirFd`, only when no such name exists (Call::Create).
[[nodiscard]] int createExclusive(int dirFd, const std::string& name);
// Gives the open file `fd` (unnamed or not) the name `name` in `dirFd`;
// fails with EEXIST when the name is taken (Call::Link).
[[nodiscard]] bool linkUnnamed(int fd, int dirFd, const std::string& name);
// Renames within one folder, replacing what the target name holds (Call::Rename).
[[nodiscard]] bool renameWithin(int dirFd, const std::string& from, const std::string& to);
// Renames `from` in the folder `fromDir` to `to` in `toDir` only where `to`
// is free: EEXIST otherwise (Call::Rename).
[[nodiscard]] bool renameToFreeName(int fromDir, const std::string& from, int toDir, const std::string& to);
// Swaps what two names of one folder hold, in one step (Call::Exchange);
// EINVAL (or ENOSYS) where the file system cannot.
[[nodiscard]] bool exchangeWithin(int dirFd, const std::string& a, const std::string& b);
[[nodiscard]] bool removeWithin(int dirFd, const std::string& name);   // Call::Delete
// The process's file-creation mask.
mode_t creationMask();
// The position of a descriptor's own offset, or -1 where it has none (a pipe).
int64_t currentOffset(int fd);
// Lets a pipe hold `bytes` (as far as the system allows), so that a filter
// and its neighbours take turns less often; anything else is left alone.
void widenPipe(int fd, int bytes);
// A writer to a pipe whose reader has gone is ended by the signal, as other
// filters are, even when the caller ignored it.
void endOnBrokenPipe();
// Makes sure descriptors 0, 1 and 2 are open (on /dev/null where they were
// closed), so that no file the tool opens can take their place. Returns the
// set of those that were closed (bit n for descriptor n).
unsigned guardStandardStreams();
// The set returned by the first guardStandardStreams.
unsigned closedStandardStreams();
// Reads or writes at `pos`, or, with a negative `pos`, at the descriptor's
// own position (pipes, terminals, standard output).
[[nodiscard]] ssize_t readAt(int fd, void* buf, size_t n, int64_t pos);  // Call::Read
[[nodiscard]] ssize_t writeAt(int fd, const void* buf, size_t n, int64_t pos);  // Call::Write
// In-kernel copy between two files at explicit offsets (Call::Read): returns bytes
// copied, 0 at end of input, -1 with errno set.
[[nodiscard]] ssize_t copyRange(int fromFd, int64_t fromPos, int toFd, int64_t toPos, size_t n);
[[nodiscard]] bool syncFile(int fd);                                    // Call::Sync
// Where a file's data lies (Call::Seek). nextData: the first byte of data at
// or after `pos`, or the file's length where only a hole follows. nextHole:
// the first byte of a hole at or after `pos` (the end of the file counts as
// one). Both give -1 when `pos` is at or past the end, or when the file
// system cannot tell; a caller then takes the file as data throughout.
[[nodiscard]] int64_t nextData(int fd, int64_t pos);
[[nodiscard]] int64_t nextHole(int fd, int64_t pos);
[[nodiscard]] bool setLength(int fd, int64_t length);                   // Call::SetLength
[[nodiscard]] bool closeFile(int fd);                                   // Call::Close
[[nodiscard]] bool statFile(int fd, struct stat& st);                   // Call::Stat
[[nodiscard]] bool setMode(int fd, mode_t mode);                        // Call::Attributes
// Gives `fd` what `fromFd` (described by `like`) has besides its bytes: the
// owner, the permission bits, the access
// control list and the other extended attributes (Call::Attributes).
[[nodiscard]] bool copyAttributes(int fd, int fromFd, const struct stat& like);
// Syncs a folder opened with openFolder, so that a rename in it is durable.
[[nodiscard]] bool syncFolder(int dirFd);                               // Call::Sync

}  // namespace bytewarp::fileops
