// The options before the file name, GNU style: short ones may be bundled
// (-qn), long ones abbreviated while unambiguous, "--" ends them and "-"
// alone is the name of standard input.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "front/run_state.h"

namespace bytewarp {

struct OptionScan {
  // What the options ask for; the first of --help, --version and a refused
  // option decides.
  enum class Action { Run, Help, Version, Refused } action = Action::Run;
  size_t nameAt = 0;  // where the file name (or "/n") is in the arguments
  std::string reason;  // why a refused option is refused
};

// The threads an edit may use: BYTEWARP_THREADS where it holds a number
// from 1 to 64 (1 edits in order), else the processors this process may
// run on, up to 4 (more gain little on a copy bound by memory).
int threadsFromEnvironment();

// Reads the options at the front of `args` into `cmd`.
OptionScan readOptions(std::span<const std::string> args, CommandLine& cmd);

}  // namespace bytewarp
