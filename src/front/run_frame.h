// Opening the input and the output, and the common end of an edit: the
// error check, the size line, the result box and the replacement with /w.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "front/outcome.h"
#include "front/run_state.h"

namespace bytewarp {

// The file a message is about and the standard description of an error
// number ("NAME: description"), followed by a line break.
std::string describeError(const std::string& name, int err);

// Shows a warning box with the error's description for the file `name`
// under `caption`; returns Outcome::Failed for the caller to return.
Outcome failWith(std::string_view caption, const std::string& name, int err);

// Opens the folder of the input's name, the input (for update only for the
// change of size) and, for the edits that write one, a private output file
// beside it, or with /w beside the file the input's name leads to, once
// the user is known to be allowed to replace that file. On failure shows
// the box and returns false.
bool openFiles(RunState& s);

// Where the input's length is not known before it is read (standard input,
// a FIFO): copies the input aside, so that an edit that needs the length
// before its first byte has it. False after the error box.
bool spoolInput(RunState& s);

// Where the input's length is learnt only at its end, reads what is left of
// it and takes the length.
void settleInputSize(RunState& s);

// The name a message gives for `base` in the run's folder: as the user
// wrote the input's name, with the ending that makes it this file's.
std::string shownName(const RunState& s, const std::string& base);
// A new file of the run's that is to be named `base` in `folder`, refused
// (EEXIST) where the name leads back to the input; `groupKept` tells
// whether it has the input's group.
std::unique_ptr<PrivateFile> createOutput(const RunState& s, const std::shared_ptr<Folder>& folder,
                                          const std::string& base, bool& groupKept, int& err);
// What the files the run makes may allow of `bits`.
mode_t modeFor(const RunState& s, mode_t bits, bool groupKept);

// A file that the run writes besides the output: the index file or a chunk
// file, private until it is committed.
// A dry run writes it nowhere.
struct Companion {
  std::unique_ptr<PrivateFile> file;
  std::unique_ptr<Writer> stream;
  bool groupKept = false;
  std::string shown;  // the name messages give it, where it is not beside the input
};

// Starts a companion that will take the name `base` in the folder of the
// input's name; a name that leads back to the input is refused with EEXIST.
// False with `err` set.
bool openCompanion(const RunState& s, const std::string& base, Companion& c, int& err);
// Starts a companion named `name` as the user gave it, relative to the
// current folder, in the folder that name leads to (with its own journal in
// a filter, which has none); a name that leads back to the input is refused
// with EEXIST. False with `err` set.
bool openCompanionNamed(RunState& s, const std::string& name, Companion& c, int& err);
// Writes out the companion and gives it its permission bits. False with
// `err` set.
bool finishCompanion(const RunState& s, Companion& c, int& err);
// Puts the backup, the output and `companions` under their names together,
// or none of them. False after the error box.
bool commitAll(RunState& s, std::span<Companion> companions);
// A dry run's check of an output that is to be named `base` in the folder
// of the input's name: what the real run would refuse before any work.
bool rehearseOutput(const RunState& s, const std::string& base, int& err);
// The companion's name as a message gives it.
std::string companionName(const RunState& s, const Companion& c);

// With /w and a backup, the change of size makes its result as a new file,
// so that the backup can be the original itself.
inline bool resizesIntoNewFile(const RunState& s) {
  return s.cmd.op && s.cmd.op->updatesInput && s.cmd.overwrite && s.cmd.backupSuffix.has_value();
}

// Shows a result box (a dry run says so at its end): the one way a run
// ends as done.
Outcome showOutcome(const CommandLine& cmd, std::string text);

// Drops the output: nothing of it is left.
void dropOutput(RunState& s);

// Whether the result of `length` bytes is the input byte for byte: from the
// length, the edit's count in `s.change`, or else a comparison of the files
// that stops at the first difference. False with `err` set where a read fails.
bool resultIsInput(const RunState& s, int64_t length, bool& same, int& err);
// Ends a --must-change run whose result is its input: drops every file it
// made and shows "Nothing Changed".
Outcome refuseUnchanged(RunState& s);

// Checks both streams, puts the output and then `companion` (when given)
// under their names, and shows the result box.
Outcome reportAndFinish(RunState& s, Companion* companion = nullptr);

// The usage text box, after one line with the reason for refusing the
// command; the output is dropped.
Outcome showUsage(RunState& s, std::string_view reason);
// The reason and the usage text box alone, where no file is open yet.
Outcome showUsageText(std::string_view reason);

}  // namespace bytewarp
