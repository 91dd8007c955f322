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
#include "platform/commit_set.h"
#include "platform/copy_bytes.h"
#include "platform/file_ops.h"
#include "platform/message_box.h"
#include "platform/progress_line.h"

namespace bytewarp {
namespace {

// A letter without a switch still opens the files before its usage text.
bool writesOutput(const RunState& s) { return !s.op || s.op->writesOutput; }
bool updatesInput(const RunState& s) { return s.op && s.op->updatesInput; }

Outcome ioError(const RunState& s, int err) { return failWith("I/O Error", s.inputName, err); }

// The name a message gives for `base` in the run's folder: as the user
// wrote the input's name, with the ending that makes it this file's.
std::string shownName(const RunState& s, const std::string& base) {
  return s.inputName.substr(0, s.inputName.size() - s.base.size()) + base;
}

// A new file of the run's that is to be named `base` in `folder`, refused
// (EEXIST) where the name leads back to the input. It takes the input's
// group where the user may give it that group, and the input's access list
// where it has one; otherwise its group gets no rights at all (`groupKept`).
bool leadsToInput(const RunState& s, const Folder& folder, const std::string& base, int& err) {
  struct stat st {};
  if (!folder.lookUp(base, st, true) || !fileops::sameFile(st, s.inputStat)) return false;
  err = EEXIST;
  return true;
}

std::unique_ptr<PrivateFile> createOutput(const RunState& s, const std::shared_ptr<Folder>& folder,
                                          const std::string& base, bool& groupKept, int& err) {
  if (leadsToInput(s, *folder, base, err)) return nullptr;
  auto file = PrivateFile::create(folder, base, s.journal, err);
  if (!file) return nullptr;
  groupKept = fileops::setOwner(file->fd(), static_cast<uid_t>(-1), s.inputStat.st_gid) &&
              fileops::copyAccessList(file->fd(), s.input->fd());
  return file;
}

// What the files the run makes may allow: what the input allows, within the
// file-creation mask, as a copy would get, and nothing for a group the file
// could not keep.
mode_t modeFor(const RunState& s, mode_t bits, bool groupKept) {
  mode_t mode = s.inputStat.st_mode & bits & ~fileops::creationMask();
  return groupKept ? mode : mode & ~static_cast<mode_t>(070);
}

Outcome showResult(RunState& s, int64_t length) {
  s.message += format("\nFile size changed from %" PRId64 " to %" PRId64 ".", s.inputSize, length);
  return showOutcome(s, s.message);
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
  if (closed & 1u) return failOpening("Error Opening Input File", s.inputName, EBADF);
  if (closed & 2u) return failOpening("Error Opening Output File", s.inputName, EBADF);
  fileops::endOnBrokenPipe();
  fileops::widenPipe(STDIN_FILENO, 1 << 20);
  fileops::widenPipe(STDOUT_FILENO, 1 << 20);
  struct stat outStat {};
  if (!fileops::statFile(STDIN_FILENO, s.inputStat))
    return failOpening("Error Opening Input File", s.inputName, fileops::lastError());
  if (!fileops::statFile(STDOUT_FILENO, outStat))
    return failOpening("Error Opening Output File", s.inputName, fileops::lastError());
  // Writing into the file being read would feed the edit its own output.
  if (S_ISREG(s.inputStat.st_mode) && S_ISREG(outStat.st_mode) && fileops::sameFile(s.inputStat, outStat))
    return failOpening("Error Opening Output File", s.inputName, EEXIST);

  StreamOptions in = s.streamOptions, out = s.streamOptions;
  const int64_t origin = S_ISREG(s.inputStat.st_mode) ? fileops::currentOffset(STDIN_FILENO) : -1;
  s.sizeKnown = origin >= 0 && s.inputStat.st_size > 0 && !fileops::isPseudoFile(STDIN_FILENO);
  in.sequential = !s.sizeKnown;
  in.holes = false;  // looking for holes would move the offset that standard input shares
  out.sequential = true;
  s.input = std::make_unique<Reader>(STDIN_FILENO, in, false);
  s.stdinOrigin = origin;
  if (s.sizeKnown) {
    s.input->startAt(origin);
    s.inputSize = std::max<int64_t>(s.inputStat.st_size - origin, 0);
    s.input->expectLength(s.inputSize);
  }
  // A dry run tells what the edit would do and writes nothing.
  const int sink = s.dryRun ? fileops::openNull() : STDOUT_FILENO;
  if (sink < 0) return failOpening("Error Opening Output File", s.inputName, fileops::lastError());
  s.output = std::make_unique<Writer>(sink, out, s.dryRun);
  s.output->endsOnFailure(*s.input);
  return true;
}

// A redirected file is left where the edit stopped reading it, as other
// filters leave it, so that the next command goes on from there.
void leaveStandardInput(const RunState& s) {
  // Where the offset cannot be moved (it is not shared with anyone who
  // reads on), there is nothing to report.
  if (s.filter && s.stdinOrigin >= 0 && s.input)
    (void)fileops::setOffset(STDIN_FILENO, s.stdinOrigin + s.input->tell());
}

void watchProgress(RunState& s) {
  if (!s.progress) return;
  s.progress->restart(s.sizeKnown ? s.inputSize : 0);
  s.input->reportTo(s.progress);
}

// Takes the opened input over. A FIFO or a device tells no length, nor do
// the files of /proc and /sys (they say 0, or a page's size): those are read
// in order to their end, and first where the length is needed.
void takeInput(RunState& s, int fd) {
  s.inputSize = s.inputStat.st_size;
  s.sizeKnown = S_ISREG(s.inputStat.st_mode) && s.inputSize > 0 && !fileops::isPseudoFile(fd);
  StreamOptions in = s.streamOptions;
  in.sequential = !s.sizeKnown;
  s.input = std::make_unique<Reader>(fd, in);
  if (s.sizeKnown) s.input->expectLength(s.inputSize);
}

// With /w: the kernel opens the input, so that every rule it has for
// following links applies; the name to replace is then found link by link,
// and must still be the file that was opened. The user must be allowed to
// change it, before any work.
bool openForReplacement(RunState& s) {
  int err = 0;
  int fd = fileops::openInput(s.folder->fd(), s.base, updatesInput(s) && !s.dryRun, true, s.inputStat);
  if (fd < 0) return failOpening("Error Opening Input File", s.inputName, fileops::lastError());
  takeInput(s, fd);
  s.targetBase = s.base;
  s.targetFolder = Folder::followLinks(s.folder, s.targetBase, err);
  if (!s.targetFolder) return failOpening("Error Opening Input File", s.inputName, err);
  // A link of /proc to a file that has gone, or a name that moved meanwhile.
  struct stat there {};
  if (!s.targetFolder->lookUp(s.targetBase, there, false) || !fileops::sameFile(there, s.inputStat))
    return failOpening("Error Opening Input File", s.inputName, ESTALE);
  if (!fileops::mayWrite(fd)) return failOpening("Error Opening Input File", s.inputName, fileops::lastError());
  if (!s.backupSuffix) return true;
  // A backup name that could never be given, or a folder standing there,
  // is refused before any work.
  struct stat st {};
  const std::string backupBase = s.targetBase + *s.backupSuffix;
  if (s.targetFolder->lookUp(backupBase, st, false) && S_ISDIR(st.st_mode)) err = EISDIR;
  if (err != 0 || !s.targetFolder->takes(backupBase, err))
    return failOpening("Error Renaming Output File", s.inputName + *s.backupSuffix, err);
  // The split and a change of size in place replace nothing.
  if (s.dryRun || (!writesOutput(s) && !resizesIntoNewFile(s))) return true;
  // The backup is the input itself under a second name: made now, so that
  // a file system without hard links refuses before any work.
  s.backup = PrivateFile::linkOf(fd, s.inputStat, s.targetFolder, backupBase, s.journal, err);
  if (!s.backup) return failOpening("Error Renaming Output File", s.inputName + *s.backupSuffix, err);
  return true;
}

// The /w result, beside the file it replaces. It is to have exactly the
// input's owner and group: a user who could not give it those could not
// replace the file without changing who may read it.
bool createReplacement(RunState& s) {
  int err = 0;
  s.outputFile = PrivateFile::create(s.targetFolder, s.targetBase, s.journal, err);
  if (!s.outputFile) return failOpening("Error Opening Output File", s.inputName, err);
  if (!fileops::setOwner(s.outputFile->fd(), s.inputStat.st_uid, s.inputStat.st_gid))
    return failOpening("Error Opening Input File", s.inputName, fileops::lastError());
  return true;
}

// A dry run makes the checks that the real run makes before any work and
// fails as it would; its output goes nowhere.
bool rehearseOpening(RunState& s) {
  int err = 0;
  // The change of size opens its input for writing.
  if (updatesInput(s) && !fileops::mayWrite(s.input->fd()))
    return failOpening("Error Opening Input File", s.inputName, fileops::lastError());
  if (!writesOutput(s)) return true;
  if (s.overwrite ? !PrivateFile::mayCreate(*s.targetFolder, s.targetBase, err)
                  : !rehearseOutput(s, s.base + ".new", err))
    return failOpening("Error Opening Output File", s.overwrite ? s.inputName : s.outputName, err);
  int fd = fileops::openNull();
  if (fd < 0) return failOpening("Error Opening Output File", s.outputName, fileops::lastError());
  s.output = std::make_unique<Writer>(fd, s.streamOptions);
  s.output->endsOnFailure(*s.input);
  return true;
}

}  // namespace

std::string describeError(const std::string& name, int err) { return name + ": " + std::strerror(err) + "\n"; }

Outcome failWith(std::string_view caption, const std::string& name, int err) {
  showBox(describeError(name, err), caption, BoxIcon::Warning);
  return Outcome::Failed;
}

bool openFiles(RunState& s) {
  if (s.filter) {
    if (!openFilter(s)) return false;
    watchProgress(s);
    return true;
  }
  int err = 0;
  s.folder = Folder::holding(s.inputName, s.base, err);
  if (!s.folder) return failOpening("Error Opening Input File", s.inputName, err);
  if (!s.dryRun) {
    // What a run on this name killed half way left is put back first.
    s.journal = std::make_shared<Journal>(s.folder, s.base);
    if (!s.journal->recoverLeftover(err))
      return failOpening("Error Renaming Output File", shownName(s, s.journal->name()), err);
  }
  if (s.overwrite) {
    if (!openForReplacement(s)) return false;
  } else {
    // Only the change of size writes to the input.
    int fd = fileops::openInput(s.folder->fd(), s.base, updatesInput(s) && !s.dryRun, false, s.inputStat);
    if (fd < 0) return failOpening("Error Opening Input File", s.inputName, fileops::lastError());
    takeInput(s, fd);
  }
  watchProgress(s);
  if (s.dryRun) return rehearseOpening(s);
  // The split makes its chunks as it goes; the change of size works in
  // place, but for a result that leaves the original to its backup.
  if (!writesOutput(s)) return !resizesIntoNewFile(s) || createReplacement(s);
  if (s.overwrite) {
    if (!createReplacement(s)) return false;
  } else {
    s.outputFile = createOutput(s, s.folder, s.base + ".new", s.outputGroupKept, err);
    if (!s.outputFile) return failOpening("Error Opening Output File", s.outputName, err);
  }
  s.output = std::make_unique<Writer>(s.outputFile->fd(), s.streamOptions, false);
  s.output->endsOnFailure(*s.input);
  return true;
}

bool rehearseOutput(const RunState& s, const std::string& base, int& err) {
  return !leadsToInput(s, *s.folder, base, err) && PrivateFile::mayCreate(*s.folder, base, err);
}

bool spoolInput(RunState& s) {
  if (s.sizeKnown) return true;
  const char* tmp = std::getenv("TMPDIR");
  const std::string place = tmp && *tmp ? tmp : "/tmp";
  int err = 0;
  auto folder = Folder::at(place, err);
  if (folder) s.spool = PrivateFile::scratch(folder, err);
  if (!s.spool) return failOpening("Error Opening Output File", place, err);
  {
    Writer copy(s.spool->fd(), s.streamOptions, false);
    copyBytes(*s.input, copy, INT64_MAX);
    const int failure = s.input->failed() ? s.input->error() : copy.flush() ? 0 : copy.error();
    if (failure != 0) {
      ioError(s, failure);
      return false;
    }
    s.inputSize = copy.written();
  }
  leaveStandardInput(s);
  s.input = std::make_unique<Reader>(s.spool->fd(), s.streamOptions, false);
  s.input->expectLength(s.inputSize);
  if (s.output) s.output->endsOnFailure(*s.input);
  s.sizeKnown = true;
  s.stdinOrigin = -1;  // what standard input held is read
  watchProgress(s);
  return true;
}

void settleInputSize(RunState& s) {
  if (s.sizeKnown) return;
  s.input->drain();
  s.inputSize = s.input->tell();
  s.sizeKnown = true;
}

bool openCompanion(const RunState& s, const std::string& base, Companion& c, int& err) {
  if (s.dryRun) {
    if (!rehearseOutput(s, base, err)) return false;
    int fd = fileops::openNull();
    if (fd < 0) {
      err = fileops::lastError();
      return false;
    }
    c.stream = std::make_unique<Writer>(fd, s.streamOptions);
    return true;
  }
  c.file = createOutput(s, s.folder, base, c.groupKept, err);
  if (!c.file) return false;
  c.stream = std::make_unique<Writer>(c.file->fd(), s.streamOptions, false);
  return true;
}

bool finishCompanion(const RunState& s, Companion& c, int& err) {
  if (!c.stream->flush()) {
    err = c.stream->error();
    return false;
  }
  if (c.file && !fileops::setMode(c.file->fd(), modeFor(s, 0666, c.groupKept))) {
    err = fileops::lastError();
    return false;
  }
  return true;
}

std::string companionName(const RunState& s, const Companion& c) {
  return c.file ? shownName(s, c.file->base()) : s.inputName;
}

void dropOutput(RunState& s) {
  s.output.reset();
  s.outputFile.reset();
}

Outcome reportAndFinish(RunState& s, Companion* companion) {
  Reader& in = *s.input;
  Writer& out = *s.output;
  if (in.failed()) return ioError(s, in.error());
  if (!out.flush()) {
    // A reader that went away ends a filter quietly, as it ends other filters.
    if (s.filter && out.error() == EPIPE) return Outcome::Failed;
    return ioError(s, out.error());
  }
  const int64_t length = out.written();
  if (s.filter) {
    // The result goes to its reader before a pipe is read to its end for
    // the size line.
    if (!s.dryRun && !fileops::closeStandardOutput()) return ioError(s, fileops::lastError());
    settleInputSize(s);
    if (in.failed()) return ioError(s, in.error());
    leaveStandardInput(s);
    return showResult(s, length);
  }
  settleInputSize(s);
  if (in.failed()) return ioError(s, in.error());
  int err = 0;
  if (companion && !finishCompanion(s, *companion, err)) return ioError(s, err);
  if (s.dryRun) return showResult(s, length);
  // With /w the result gets all the input has besides its bytes and is on
  // disk before it takes the input's place; NAME.new gets the input's bits.
  const bool attributed = s.overwrite ? fileops::copyAttributes(s.outputFile->fd(), in.fd(), s.inputStat)
                                      : fileops::setMode(s.outputFile->fd(), modeFor(s, 0777, s.outputGroupKept));
  if (!attributed) return ioError(s, fileops::lastError());
  if (s.overwrite && !out.sync()) return ioError(s, out.error());
  if (!commitAll(s, companion ? std::span<Companion>(companion, 1) : std::span<Companion>())) return Outcome::Failed;
  return showResult(s, length);
}

bool commitAll(RunState& s, std::span<Companion> companions) {
  // The backup takes the original first: where it cannot, nothing is
  // replaced. With /w only the file that was read is replaced: should its
  // name now lead elsewhere, nothing is.
  CommitSet set(s.journal, s.overwrite);
  if (s.backup) set.add(*s.backup);
  if (s.outputFile) set.add(*s.outputFile, s.overwrite ? &s.inputStat : nullptr);
  for (Companion& c : companions)
    if (c.file) set.add(*c.file);
  int err = 0;
  const PrivateFile* failed = nullptr;
  if (set.commit(err, failed)) return true;
  std::string name = s.inputName;
  if (failed && failed == s.backup.get()) name = s.inputName + *s.backupSuffix;
  if (failed && failed == s.outputFile.get() && !s.overwrite) name = s.outputName;
  for (const Companion& c : companions)
    if (failed && failed == c.file.get()) name = companionName(s, c);
  failWith("Error Renaming Output File", name, err);
  return false;
}

Outcome showOutcome(const RunState& s, std::string text) {
  if (s.dryRun) text += "\nDry run: no file was changed.";
  if (!s.quiet) showBox(text, s.inputName, BoxIcon::Information);
  return Outcome::Done;
}

Outcome showUsage(RunState& s) {
  showBox(kUsageText, "Bytewarp", BoxIcon::Warning);
  dropOutput(s);
  return Outcome::Refused;
}

const char* const kUsageText =
    "Command Line  Bytewarp\n"
    "\n"
    "Bytewarp.exe  file_name  [/w]  switch\n"
    "\n"
    "\t/a  find  [replace  repeat]\t-->  ASCII replace\n"
    "\t/b  find  [replace  repeat]\t-->  HEX replace\n"
    "\t/c  offset  length\t\t-->  Crop bytes\n"
    "\t/r  offset  length\t\t-->  Remove bytes\n"
    "\t/e  length  block_size\t-->  Extract bytes per block\n"
    "\t/j  length  \t\t-->  Split file\n"
    "\t/o  offset  string  [repeat]\t-->  Insert ASCII\n"
    "\t/x  offset  string  [repeat]\t-->  Insert HEX\n"
    "\t/d  column  length\t\t-->  Delete characters per line\n"
    "\t/i  column  string  [repeat]\t-->  Add ASCII per line\n"
    "\t/h  column  string  [repeat]\t-->  Add HEX per line\n"
    "\t/t  [TAB_length]\t\t-->  Convert SPACEs to TAB\n"
    "\t/s  [TAB_length]\t\t-->  Convert TABs to SPACE\n"
    "\t/p  block_size\t\t-->  Transpose bytes per block\n"
    "\t/p  1\t\t\t-->  Swap nibbles per byte\n"
    "\t/p  0\t\t\t-->  Transpose bits per byte\n"
    "\t/p  -1\t\t\t-->  Transpose bytes per file\n"
    "\t/m  \t\t\t-->  2's complement\n"
    "\t/u  \t\t\t-->  Extract upper nipples\n"
    "\t/l  \t\t\t-->  Extract lower nipples\n"
    "\t/-  \t\t\t-->  Extract odd bits\n"
    "\t/+  \t\t\t-->  Extract even bits\n"
    "\t/z  size\t\t\t-->  Change file size\n"
    "\n"
    "\t/w  overwrites the original file.\n"
    "\n"
    "Bytewarp.exe  /n  file1  file2\t\t--> Swap file names\n"
    "\n";

}  // namespace bytewarp
