// The switch operations as the command line sees them: each takes its
// arguments from the run's argument line, runs its engine and formats the
// result. Each returns how the run ended.
#pragma once

#include <span>
#include <string>

#include "front/arguments.h"
#include "front/outcome.h"
#include "front/run_state.h"

namespace bytewarp {

Outcome runReplace(RunState& s);            // a b
Outcome runInsertAtOffset(RunState& s);     // o x
Outcome runDeletePerLine(RunState& s);      // d
Outcome runInsertPerLine(RunState& s);      // i h
Outcome runTabConversion(RunState& s);      // t s
Outcome runCropRemoveExtract(RunState& s);  // c r e
Outcome runSplit(RunState& s);              // j
Outcome runChangeFileSize(RunState& s);     // z
Outcome runBitRewrite(RunState& s);         // m u l - +
Outcome runTranspose(RunState& s);          // p

// Where an operation reads its string: as typed for /a /o /i, as hex text
// for /b /x /h.
inline ScanTarget stringInto(const CommandLine& cmd, std::string& str) {
  return cmd.op->hexStrings ? hexInto(str) : textInto(str);
}

// The name swap of "/n file1 file2": `names` is what follows "/n"; `cmd`
// carries the options. A dry run renames nothing and fails only where the
// renames would.
Outcome swapNames(const CommandLine& cmd, std::span<const std::string> names);

// One whole run with the process's arguments (the program name left out).
int runCommand(std::span<const std::string> args, const StreamOptions& options = {},
               const PiecePlan& pieces = {});

}  // namespace bytewarp
