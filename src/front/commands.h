// The switch operations as the command line sees them: each takes its
// arguments from the run's argument line, runs its engine and formats the
// result. Each returns the exit code.
#pragma once

#include <span>
#include <string>

#include "front/arguments.h"
#include "front/run_state.h"

namespace bytewarp {

int runReplace(RunState& s);          // a b
int runInsertAtOffset(RunState& s);   // o x
int runDeletePerLine(RunState& s);    // d
int runInsertPerLine(RunState& s);    // i h
int runTabConversion(RunState& s);    // t s
int runCropRemoveExtract(RunState& s);  // c r e
int runSplit(RunState& s);            // j
int runChangeFileSize(RunState& s);   // z
int runBitRewrite(RunState& s);       // m u l - +
int runTranspose(RunState& s);        // p

// Where an operation reads its string: as typed for /a /o /i, as hex text
// for /b /x /h.
inline ScanTarget stringInto(const RunState& s, std::string& str) {
  return s.switchLetter == 'b' || s.switchLetter == 'x' || s.switchLetter == 'h' ? hexInto(str) : textInto(str);
}

// The name swap of "/n file1 file2": `names` is what follows "/n"; `s`
// carries the options. A dry run renames nothing and fails only where the
// renames would.
int swapNames(RunState& s, std::span<const std::string> names);

// One whole run with the process's arguments (the program name left out).
int runCommand(std::span<const std::string> args, const StreamOptions& options = {},
               const PiecePlan& pieces = {});

}  // namespace bytewarp
