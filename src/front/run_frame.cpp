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
#include "platform/file_ops.h"
#include "platform/message_box.h"
#include "platform/progress_line.h"

namespace bytewarp {
namespace {

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A private file for `name`, refused (EEXIST) where the name leads back to the input.
std::unique_ptr<PrivateFile> createBeside(const RunState& s, const std::string& name, int& err) {
  struct stat st {};
  if (fileops::statName(name, st, true) && sameFile(st, s.inputStat)) {
    err = EEXIST;
    return nullptr;
  }
  return PrivateFile::create(name, err);
}

// What the files the run makes may allow: what the input allows, within the
// file-creation mask, as a copy would get.
mode_t modeFor(const RunState& s, mode_t bits) { return s.inputStat.st_mode & bits & ~fileops::creationMask(); }

int ioError(int err) { return failWith("I/O Error", err); }

int showResult(RunState& s, int64_t length) {
  s.message += format("\nFile size changed from %" PRId64 " to %" PRId64 ".", s.inputSize, length);
  showBox(s.message, s.inputName, BoxIcon::Information);
  return 1;
}

// Standard input to standard output. A file redirected from its start is
// read like a named one; anything else in order, its length unknown.
bool openFilter(RunState& s) {
  keepStandardOutputForData();
  fileops::endOnBrokenPipe();
  fileops::widenPipe(STDIN_FILENO, 1 << 20);
  fileops::widenPipe(STDOUT_FILENO, 1 << 20);
  if (!fileops::statFile(STDIN_FILENO, s.inputStat)) {
    failWith("Error Opening Input File", fileops::lastError());
    return false;
  }
  StreamOptions in = s.streamOptions, out = s.streamOptions;
  s.sizeKnown = S_ISREG(s.inputStat.st_mode) && fileops::currentOffset(STDIN_FILENO) == 0;
  in.sequential = !s.sizeKnown;
  in.holes = false;  // looking for holes would move the offset that standard input shares
  out.sequential = true;
  s.input = std::make_unique<Stream>(STDIN_FILENO, in, false);
  if (s.sizeKnown) {
    s.inputSize = s.inputStat.st_size;
    s.input->expectLength(s.inputSize);
  }
  s.output = std::make_unique<Stream>(STDOUT_FILENO, out, false);
  return true;
}

void watchProgress(RunState& s) {
  if (!s.progress) return;
  s.progress->restart(s.sizeKnown ? s.inputSize : 0);
  s.input->reportTo(s.progress);
}

}  // namespace

std::string describeError(int err) { return std::string(std::strerror(err)) + "\n"; }

int failWith(std::string_view caption, int err) {
  showBox(describeError(err), caption, BoxIcon::Warning);
  return 0;
}

bool openFiles(RunState& s) {
  if (s.filter) {
    if (!openFilter(s)) return false;
    watchProgress(s);
    return true;
  }
  // Only the change of size writes to the input; /w replaces it, which only
  // a regular file can be.
  int fd = fileops::openInput(s.inputName, s.switchLetter == 'z', s.overwrite, s.inputStat);
  if (fd < 0) {
    failWith("Error Opening Input File", fileops::lastError());
    return false;
  }
  s.input = std::make_unique<Stream>(fd, s.streamOptions);
  s.inputSize = s.inputStat.st_size;
  // A FIFO or a device tells no length, nor do the files of /proc (they say
  // 0): those are read to their end first where the length is needed.
  s.sizeKnown = S_ISREG(s.inputStat.st_mode) && s.inputSize > 0;
  if (s.sizeKnown) s.input->expectLength(s.inputSize);
  watchProgress(s);
  if (s.switchLetter == 'j' || s.switchLetter == 'z') return true;  // they write no output

  int err = 0;
  if (s.overwrite) {
    // The result takes the place of the file the name leads to, so a link
    // at the input's name stays a link.
    std::string target;
    if (fileops::resolveName(s.inputName, target)) s.outputFile = PrivateFile::create(target, err);
    else err = fileops::lastError();
  } else {
    s.outputFile = createBeside(s, s.outputName, err);
  }
  if (!s.outputFile) {
    failWith("Error Opening Output File", err);
    return false;
  }
  s.output = std::make_unique<Stream>(s.outputFile->fd(), s.streamOptions, false);
  return true;
}

bool spoolInput(RunState& s) {
  if (s.sizeKnown) return true;
  const char* folder = std::getenv("TMPDIR");
  int err = 0;
  s.spool = PrivateFile::scratch(folder && *folder ? folder : "/tmp", err);
  if (!s.spool) {
    failWith("Error Opening Output File", err);
    return false;
  }
  {
    Stream copy(s.spool->fd(), s.streamOptions, false);
    copyBytes(*s.input, copy, INT64_MAX);
    const int failure = s.input->failed() ? s.input->error() : copy.flush() ? 0 : copy.error();
    if (failure != 0) {
      ioError(failure);
      return false;
    }
    s.inputSize = copy.written();
  }
  s.input = std::make_unique<Stream>(s.spool->fd(), s.streamOptions, false);
  s.input->expectLength(s.inputSize);
  s.sizeKnown = true;
  watchProgress(s);
  return true;
}

void settleInputSize(RunState& s) {
  if (s.sizeKnown) return;
  s.input->drain();
  s.inputSize = s.input->tell();
  s.sizeKnown = true;
}

bool openCompanion(const RunState& s, const std::string& name, Companion& c, int& err) {
  c.file = createBeside(s, name, err);
  if (!c.file) return false;
  c.stream = std::make_unique<Stream>(c.file->fd(), s.streamOptions, false);
  return true;
}

bool commitCompanion(const RunState& s, Companion& c, int& err) {
  if (!c.stream->flush()) {
    err = c.stream->error();
    return false;
  }
  if (!fileops::setMode(c.file->fd(), modeFor(s, 0666))) {
    err = fileops::lastError();
    return false;
  }
  return c.file->commit(false, err);
}

void dropOutput(RunState& s) {
  s.output.reset();
  s.outputFile.reset();
}

int reportAndFinish(RunState& s, Companion* companion) {
  Stream& in = *s.input;
  Stream& out = *s.output;
  settleInputSize(s);
  if (in.failed()) return ioError(in.error());
  if (!out.flush()) {
    // A reader that went away ends a filter quietly, as it ends other filters.
    if (s.filter && out.error() == EPIPE) return 0;
    return ioError(out.error());
  }
  const int64_t length = out.written();
  if (s.filter) return showResult(s, length);
  int err = 0;
  if (companion && !commitCompanion(s, *companion, err)) return ioError(err);
  // With /w the result gets all the input has besides its bytes and is on
  // disk before it takes the input's place; NAME.new gets the input's bits.
  const bool attributed = s.overwrite ? fileops::copyAttributes(s.outputFile->fd(), in.fd(), s.inputStat)
                                      : fileops::setMode(s.outputFile->fd(), modeFor(s, 0777));
  if (!attributed) return ioError(fileops::lastError());
  if (s.overwrite && !out.sync()) return ioError(out.error());
  if (!s.outputFile->commit(s.overwrite, err)) return failWith("Error Renaming Output File", err);
  return showResult(s, length);
}

int showUsage(RunState& s) {
  showBox(kUsageText, "Bytewarp", BoxIcon::Warning);
  dropOutput(s);
  return 0;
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
