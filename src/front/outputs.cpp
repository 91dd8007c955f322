// The files a run makes besides reading its input: NAME.new, the index and
// the chunks, what they may allow, and how they all take their names.
#include <cerrno>
#include <sys/stat.h>

#include "front/run_frame.h"
#include "platform/commit_set.h"
#include "platform/file_ops.h"

namespace bytewarp {
namespace {

// Where `base` in `folder` leads back to the input (EEXIST).
bool leadsToInput(const RunState& s, const Folder& folder, const std::string& base, int& err) {
  struct stat st {};
  if (!folder.lookUp(base, st, true) || !fileops::sameFile(st, s.in.stat)) return false;
  err = EEXIST;
  return true;
}

}  // namespace

std::string shownName(const RunState& s, const std::string& base) {
  return s.cmd.inputName.substr(0, s.cmd.inputName.size() - s.in.base.size()) + base;
}

// It takes the input's group where the user may give it that group, and the
// input's access list where it has one; otherwise its group gets no rights
// at all (`groupKept`).
std::unique_ptr<PrivateFile> createOutput(const RunState& s, const std::shared_ptr<Folder>& folder,
                                          const std::string& base, bool& groupKept, int& err) {
  if (leadsToInput(s, *folder, base, err)) return nullptr;
  auto file = PrivateFile::create(folder, base, s.out.journal, err);
  if (!file) return nullptr;
  groupKept = fileops::setOwner(file->fd(), static_cast<uid_t>(-1), s.in.stat.st_gid) &&
              fileops::copyAccessList(file->fd(), s.in.reader->fd());
  return file;
}

// What the files the run makes may allow: what the input allows, within the
// file-creation mask, as a copy would get, and nothing for a group the file
// could not keep.
mode_t modeFor(const RunState& s, mode_t bits, bool groupKept) {
  mode_t mode = s.in.stat.st_mode & bits & ~fileops::creationMask();
  return groupKept ? mode : mode & ~static_cast<mode_t>(070);
}

namespace {

// A dry run's companion: its records go nowhere.
bool writeNowhere(const RunState& s, Companion& c, int& err) {
  const int fd = fileops::openNull();
  if (fd < 0) {
    err = fileops::lastError();
    return false;
  }
  c.stream = std::make_unique<Writer>(fd, s.streamOptions);
  return true;
}

}  // namespace

bool rehearseOutput(const RunState& s, const std::string& base, int& err) {
  return !leadsToInput(s, *s.in.folder, base, err) && PrivateFile::mayCreate(*s.in.folder, base, err);
}

bool openCompanion(const RunState& s, const std::string& base, Companion& c, int& err) {
  if (s.cmd.dryRun) return rehearseOutput(s, base, err) && writeNowhere(s, c, err);
  c.file = createOutput(s, s.in.folder, base, c.groupKept, err);
  if (!c.file) return false;
  c.stream = std::make_unique<Writer>(c.file->fd(), s.streamOptions, false);
  return true;
}

bool openCompanionNamed(RunState& s, const std::string& name, Companion& c, int& err) {
  std::string base;
  auto folder = Folder::holding(name, base, err);
  if (!folder) return false;
  c.shown = name;
  // Nor may it take the name the result is to take.
  struct stat here {}, there {};
  if (!s.cmd.filter && !s.cmd.overwrite && base == s.in.base + ".new" && fileops::statFile(folder->fd(), here) &&
      fileops::statFile(s.in.folder->fd(), there) && fileops::sameFile(here, there)) {
    err = EEXIST;
    return false;
  }
  if (s.cmd.dryRun)
    return !leadsToInput(s, *folder, base, err) && PrivateFile::mayCreate(*folder, base, err) &&
           writeNowhere(s, c, err);
  if (!s.out.journal) {
    // A filter's only name: its list of hidden names stands beside it.
    s.out.journal = std::make_shared<Journal>(folder, base);
    if (!s.out.journal->recoverLeftover(err)) return false;
  }
  c.file = createOutput(s, folder, base, c.groupKept, err);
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
  if (!c.shown.empty()) return c.shown;
  return c.file ? shownName(s, c.file->base()) : s.cmd.inputName;
}

void dropOutput(RunState& s) {
  s.out.writer.reset();
  s.out.file.reset();
}

bool commitAll(RunState& s, std::span<Companion> companions) {
  // The backup takes the original first: where it cannot, nothing is
  // replaced. With /w only the file that was read is replaced: should its
  // name now lead elsewhere, nothing is.
  CommitSet set(s.out.journal, s.cmd.overwrite);
  if (s.out.backup) set.add(*s.out.backup);
  if (s.out.file) set.add(*s.out.file, s.cmd.overwrite ? &s.in.stat : nullptr);
  for (Companion& c : companions)
    if (c.file) set.add(*c.file);
  int err = 0;
  const PrivateFile* failed = nullptr;
  if (set.commit(err, failed)) return true;
  std::string name = s.cmd.inputName;
  if (failed && failed == s.out.backup.get()) name = s.cmd.inputName + *s.cmd.backupSuffix;
  if (failed && failed == s.out.file.get() && !s.cmd.overwrite) name = s.cmd.outputName;
  for (const Companion& c : companions)
    if (failed && failed == c.file.get()) name = companionName(s, c);
  failWith("Error Renaming Output File", name, err);
  return false;
}

}  // namespace bytewarp
