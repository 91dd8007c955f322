// Opening the input and the output, and the common end of an edit: the
// error check, the size line, the result box and the replacement with /w.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "front/run_state.h"

namespace bytewarp {

// The standard description of an error number, followed by a line break.
std::string describeError(int err);

// Shows a warning box with the error's description under `caption`; returns
// the exit code 0 for the caller to return.
int failWith(std::string_view caption, int err);

// Opens the input (for update only for the change of size) and, for the
// edits that write one, a private output file beside it, or with /w beside
// the file the input's name leads to. On failure shows the box and returns false.
bool openFiles(RunState& s);

// Where the input's length is not known before it is read (standard input,
// a FIFO): copies the input aside, so that an edit that needs the length
// before its first byte has it. False after the error box.
bool spoolInput(RunState& s);

// Where the input's length is learnt only at its end, reads what is left of
// it and takes the length.
void settleInputSize(RunState& s);

// A file that the run writes besides the output: the index file or a chunk
// file, private until it is committed.
struct Companion {
  std::unique_ptr<PrivateFile> file;
  std::unique_ptr<Stream> stream;
};

// Starts a companion that will take `name`; a name that leads back to the
// input is refused with EEXIST. False with `err` set.
bool openCompanion(const RunState& s, const std::string& name, Companion& c, int& err);
// Writes out the companion, gives it its permission bits and puts it under
// its name. False with `err` set; the name then holds what it held.
bool commitCompanion(const RunState& s, Companion& c, int& err);

// Drops the output: nothing of it is left.
void dropOutput(RunState& s);

// Checks both streams, puts `companion` (when given) and then the output
// under their names, and shows the result box. Returns the exit code.
int reportAndFinish(RunState& s, Companion* companion = nullptr);

// The usage text box; the output is dropped and the run marked. Returns 0.
int showUsage(RunState& s);
extern const char* const kUsageText;

}  // namespace bytewarp
