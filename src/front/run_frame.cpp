#include "front/run_frame.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "front/format.h"
#include "front/help.h"
#include "front/refusal.h"
#include "platform/commit_set.h"
#include "platform/copy_bytes.h"
#include "platform/file_ops.h"
#include "platform/message_box.h"
#include "platform/progress_line.h"

namespace bytewarp {
namespace {

// A letter without a switch still opens the files before its usage text.
bool writesOutput(const RunState& s) { return !s.cmd.op || s.cmd.op->writesOutput; }
bool updatesInput(const RunState& s) { return s.cmd.op && s.cmd.op->updatesInput; }

Outcome ioError(const RunState& s, int err) { return failWith("I/O Error", s.cmd.inputName, err); }





Outcome showResult(RunState& s, int64_t length) {
  s.message += format("\nFile size changed from %" PRId64 " to %" PRId64 ".", s.in.size, length);
  return showOutcome(s.cmd, s.message);
}

bool failOpening(const char* caption, const std::string& name, int err) {
  failWith(caption, name, err);
  return false;
}

// Standard input to standard output. A regular file is read from where its
// offset stands, like a named one, and left where the reading stopped;
// anything else is read in order, its length unknown.
bool openFilter(RunState& s) {
  keepStandardOutputForData();
  const unsigned closed = fileops::closedStandardStreams();
  if (closed & 1u) return failOpening("Error Opening Input File", s.cmd.inputName, EBADF);
  if (closed & 2u) return failOpening("Error Opening Output File", s.cmd.inputName, EBADF);
  fileops::endOnBrokenPipe();
  fileops::widenPipe(STDIN_FILENO, 1 << 20);
  fileops::widenPipe(STDOUT_FILENO, 1 << 20);
  struct stat outStat {};
  if (!fileops::statFile(STDIN_FILENO, s.in.stat))
    return failOpening("Error Opening Input File", s.cmd.inputName, fileops::lastError());
  if (!fileops::statFile(STDOUT_FILENO, outStat))
    return failOpening("Error Opening Output File", s.cmd.inputName, fileops::lastError());
  // Writing into the file being read would feed the edit its own output.
  if (S_ISREG(s.in.stat.st_mode) && S_ISREG(outStat.st_mode) && fileops::sameFile(s.in.stat, outStat))
    return failOpening("Error Opening Output File", s.cmd.inputName, EEXIST);

  StreamOptions in = s.streamOptions, out = s.streamOptions;
  const int64_t origin = S_ISREG(s.in.stat.st_mode) ? fileops::currentOffset(STDIN_FILENO) : -1;
  s.in.sizeKnown = origin >= 0 && s.in.stat.st_size > 0 && !fileops::isPseudoFile(STDIN_FILENO);
  in.sequential = !s.in.sizeKnown;
  in.holes = false;  // looking for holes would move the offset that standard input shares
  out.sequential = true;
  s.in.reader = std::make_unique<Reader>(STDIN_FILENO, in, false);
  s.in.stdinOrigin = origin;
  if (s.in.sizeKnown) {
    s.in.reader->startAt(origin);
    s.in.size = std::max<int64_t>(s.in.stat.st_size - origin, 0);
    s.in.reader->expectLength(s.in.size);
  }
  // A dry run tells what the edit would do and writes nothing.
  const int sink = s.cmd.dryRun ? fileops::openNull() : STDOUT_FILENO;
  if (sink < 0) return failOpening("Error Opening Output File", s.cmd.inputName, fileops::lastError());
  s.out.writer = std::make_unique<Writer>(sink, out, s.cmd.dryRun);
  s.out.writer->endsOnFailure(*s.in.reader);
  return true;
}

// A redirected file is left where the edit stopped reading it, as other
// filters leave it, so that the next command goes on from there.
void leaveStandardInput(const RunState& s) {
  // Where the offset cannot be moved (it is not shared with anyone who
  // reads on), there is nothing to report.
  if (s.cmd.filter && s.in.stdinOrigin >= 0 && s.in.reader)
    (void)fileops::setOffset(STDIN_FILENO, s.in.stdinOrigin + s.in.reader->tell());
}

void watchProgress(RunState& s) {
  if (!s.in.progress) return;
  s.in.progress->restart(s.in.sizeKnown ? s.in.size : 0);
  s.in.reader->reportTo(s.in.progress);
}

// Takes the opened input over. A FIFO or a device tells no length, nor do
// the files of /proc and /sys (they say 0, or a page's size): those are read
// in order to their end, and first where the length is needed.
void takeInput(RunState& s, int fd) {
  s.in.size = s.in.stat.st_size;
  s.in.sizeKnown = S_ISREG(s.in.stat.st_mode) && s.in.size > 0 && !fileops::isPseudoFile(fd);
  StreamOptions in = s.streamOptions;
  in.sequential = !s.in.sizeKnown;
  s.in.reader = std::make_unique<Reader>(fd, in);
  if (s.in.sizeKnown) s.in.reader->expectLength(s.in.size);
}

// With /w: the kernel opens the input, so that every rule it has for
// following links applies; the name to replace is then found link by link,
// and must still be the file that was opened. The user must be allowed to
// change it, before any work.
bool openForReplacement(RunState& s) {
  int err = 0;
  int fd = fileops::openInput(s.in.folder->fd(), s.in.base, updatesInput(s) && !s.cmd.dryRun, true, s.in.stat);
  if (fd < 0) return failOpening("Error Opening Input File", s.cmd.inputName, fileops::lastError());
  takeInput(s, fd);
  s.in.targetBase = s.in.base;
  s.in.targetFolder = Folder::followLinks(s.in.folder, s.in.targetBase, err);
  if (!s.in.targetFolder) return failOpening("Error Opening Input File", s.cmd.inputName, err);
  // A link of /proc to a file that has gone, or a name that moved meanwhile.
  struct stat there {};
  if (!s.in.targetFolder->lookUp(s.in.targetBase, there, false) || !fileops::sameFile(there, s.in.stat))
    return failOpening("Error Opening Input File", s.cmd.inputName, ESTALE);
  if (!fileops::mayWrite(fd)) return failOpening("Error Opening Input File", s.cmd.inputName, fileops::lastError());
  if (!s.cmd.backupSuffix) return true;
  // A backup name that could never be given, or a folder standing there,
  // is refused before any work.
  struct stat st {};
  const std::string backupBase = s.in.targetBase + *s.cmd.backupSuffix;
  if (s.in.targetFolder->lookUp(backupBase, st, false) && S_ISDIR(st.st_mode)) err = EISDIR;
  if (err != 0 || !s.in.targetFolder->takes(backupBase, err))
    return failOpening("Error Renaming Output File", s.cmd.inputName + *s.cmd.backupSuffix, err);
  // The split and a change of size in place replace nothing.
  if (s.cmd.dryRun || (!writesOutput(s) && !resizesIntoNewFile(s))) return true;
  // The backup is the input itself under a second name: made now, so that
  // a file system without hard links refuses before any work.
  s.out.backup = PrivateFile::linkOf(fd, s.in.stat, s.in.targetFolder, backupBase, s.out.journal, err);
  if (!s.out.backup) return failOpening("Error Renaming Output File", s.cmd.inputName + *s.cmd.backupSuffix, err);
  return true;
}

// The /w result, beside the file it replaces. It is to have exactly the
// input's owner and group: a user who could not give it those could not
// replace the file without changing who may read it.
bool createReplacement(RunState& s) {
  int err = 0;
  s.out.file = PrivateFile::create(s.in.targetFolder, s.in.targetBase, s.out.journal, err);
  if (!s.out.file) return failOpening("Error Opening Output File", s.cmd.inputName, err);
  if (!fileops::setOwner(s.out.file->fd(), s.in.stat.st_uid, s.in.stat.st_gid))
    return failOpening("Error Opening Input File", s.cmd.inputName, fileops::lastError());
  return true;
}

// A dry run makes the checks that the real run makes before any work and
// fails as it would; its output goes nowhere.
bool rehearseOpening(RunState& s) {
  int err = 0;
  // The change of size opens its input for writing.
  if (updatesInput(s) && !fileops::mayWrite(s.in.reader->fd()))
    return failOpening("Error Opening Input File", s.cmd.inputName, fileops::lastError());
  if (!writesOutput(s)) return true;
  if (s.cmd.overwrite ? !PrivateFile::mayCreate(*s.in.targetFolder, s.in.targetBase, err)
                  : !rehearseOutput(s, s.in.base + ".new", err))
    return failOpening("Error Opening Output File", s.cmd.overwrite ? s.cmd.inputName : s.cmd.outputName, err);
  int fd = fileops::openNull();
  if (fd < 0) return failOpening("Error Opening Output File", s.cmd.outputName, fileops::lastError());
  s.out.writer = std::make_unique<Writer>(fd, s.streamOptions);
  s.out.writer->endsOnFailure(*s.in.reader);
  return true;
}

}  // namespace

std::string describeError(const std::string& name, int err) { return name + ": " + std::strerror(err) + "\n"; }

Outcome failWith(std::string_view caption, const std::string& name, int err) {
  showBox(describeError(name, err), caption, BoxIcon::Warning);
  return Outcome::Failed;
}

bool openFiles(RunState& s) {
  if (s.cmd.filter) {
    if (!openFilter(s)) return false;
    watchProgress(s);
    return true;
  }
  int err = 0;
  s.in.folder = Folder::holding(s.cmd.inputName, s.in.base, err);
  if (!s.in.folder) return failOpening("Error Opening Input File", s.cmd.inputName, err);
  if (!s.cmd.dryRun) {
    // What a run on this name killed half way left is put back first.
    s.out.journal = std::make_shared<Journal>(s.in.folder, s.in.base);
    if (!s.out.journal->recoverLeftover(err))
      return failOpening("Error Renaming Output File", shownName(s, s.out.journal->name()), err);
  }
  if (s.cmd.overwrite) {
    if (!openForReplacement(s)) return false;
  } else {
    // Only the change of size writes to the input.
    int fd = fileops::openInput(s.in.folder->fd(), s.in.base, updatesInput(s) && !s.cmd.dryRun, false, s.in.stat);
    if (fd < 0) return failOpening("Error Opening Input File", s.cmd.inputName, fileops::lastError());
    takeInput(s, fd);
  }
  watchProgress(s);
  if (s.cmd.dryRun) return rehearseOpening(s);
  // The split makes its chunks as it goes; the change of size works in
  // place, but for a result that leaves the original to its backup.
  if (!writesOutput(s)) return !resizesIntoNewFile(s) || createReplacement(s);
  if (s.cmd.overwrite) {
    if (!createReplacement(s)) return false;
  } else {
    s.out.file = createOutput(s, s.in.folder, s.in.base + ".new", s.out.groupKept, err);
    if (!s.out.file) return failOpening("Error Opening Output File", s.cmd.outputName, err);
  }
  s.out.writer = std::make_unique<Writer>(s.out.file->fd(), s.streamOptions, false);
  s.out.writer->endsOnFailure(*s.in.reader);
  return true;
}


bool spoolInput(RunState& s) {
  if (s.in.sizeKnown) return true;
  const char* tmp = std::getenv("TMPDIR");
  const std::string place = tmp && *tmp ? tmp : "/tmp";
  int err = 0;
  auto folder = Folder::at(place, err);
  if (folder) s.in.spool = PrivateFile::scratch(folder, err);
  if (!s.in.spool) return failOpening("Error Opening Output File", place, err);
  {
    Writer copy(s.in.spool->fd(), s.streamOptions, false);
    copyBytes(*s.in.reader, copy, INT64_MAX);
    const int failure = s.in.reader->failed() ? s.in.reader->error() : copy.flush() ? 0 : copy.error();
    if (failure != 0) {
      ioError(s, failure);
      return false;
    }
    s.in.size = copy.written();
  }
  leaveStandardInput(s);
  s.in.reader = std::make_unique<Reader>(s.in.spool->fd(), s.streamOptions, false);
  s.in.reader->expectLength(s.in.size);
  if (s.out.writer) s.out.writer->endsOnFailure(*s.in.reader);
  s.in.sizeKnown = true;
  s.in.stdinOrigin = -1;  // what standard input held is read
  watchProgress(s);
  return true;
}

void settleInputSize(RunState& s) {
  if (s.in.sizeKnown) return;
  s.in.reader->drain();
  s.in.size = s.in.reader->tell();
  s.in.sizeKnown = true;
}





Outcome reportAndFinish(RunState& s, Companion* companion) {
  Reader& in = *s.in.reader;
  Writer& out = *s.out.writer;
  if (in.failed()) return ioError(s, in.error());
  if (!out.flush()) {
    // A reader that went away ends a filter quietly, as it ends other filters.
    if (s.cmd.filter && out.error() == EPIPE) return Outcome::Failed;
    return ioError(s, out.error());
  }
  const int64_t length = out.written();
  if (s.cmd.filter) {
    // The result goes to its reader before a pipe is read to its end for
    // the size line.
    if (!s.cmd.dryRun && !fileops::closeStandardOutput()) return ioError(s, fileops::lastError());
    settleInputSize(s);
    if (in.failed()) return ioError(s, in.error());
    leaveStandardInput(s);
    // An index file (--index=FILE) takes its name once the result is out.
    int err = 0;
    bool same = false;
    if (s.cmd.mustChange && resultIsInput(s, length, same, err) && same) return refuseUnchanged(s);
    if (companion && !finishCompanion(s, *companion, err)) return ioError(s, err);
    if (companion && companion->file && !commitAll(s, std::span<Companion>(companion, 1))) return Outcome::Failed;
    return showResult(s, length);
  }
  settleInputSize(s);
  if (in.failed()) return ioError(s, in.error());
  int err = 0;
  if (companion && !finishCompanion(s, *companion, err)) return ioError(s, err);
  // A result that is the input replaces nothing, and makes no backup.
  bool same = false;
  if ((s.cmd.overwrite || s.cmd.mustChange) && !resultIsInput(s, length, same, err)) return ioError(s, err);
  if (same && s.cmd.mustChange) return refuseUnchanged(s);
  if (s.cmd.dryRun) return showResult(s, length);
  if (same && s.cmd.overwrite) {
    dropOutput(s);
    s.out.backup.reset();
    if (companion && !commitAll(s, std::span<Companion>(companion, 1))) return Outcome::Failed;
    return showResult(s, length);
  }
  // With /w the result gets all the input has besides its bytes and is on
  // disk before it takes the input's place; NAME.new gets the input's bits.
  const bool attributed = s.cmd.overwrite ? fileops::copyAttributes(s.out.file->fd(), in.fd(), s.in.stat)
                                      : fileops::setMode(s.out.file->fd(), modeFor(s, 0777, s.out.groupKept));
  if (!attributed) return ioError(s, fileops::lastError());
  if (s.cmd.overwrite && !out.sync()) return ioError(s, out.error());
  if (!commitAll(s, companion ? std::span<Companion>(companion, 1) : std::span<Companion>())) return Outcome::Failed;
  return showResult(s, length);
}


Outcome showOutcome(const CommandLine& cmd, std::string text) {
  if (cmd.dryRun) text += "\nDry run: no file was changed.";
  if (!cmd.quiet) showBox(text, cmd.inputName, BoxIcon::Information);
  return Outcome::Done;
}

Outcome showUsageText(std::string_view reason) {
  showRefusal(reason);
  showBox(kUsageText, "Bytewarp", BoxIcon::Warning);
  return Outcome::Refused;
}

Outcome showUsage(RunState& s, std::string_view reason) {
  dropOutput(s);
  return showUsageText(reason);
}


}  // namespace bytewarp
