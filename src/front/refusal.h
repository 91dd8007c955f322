// Why a command is refused, told on one line before the usage text, and the
// arguments a switch does not read, named as they are ignored.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "front/arguments.h"
#include "front/run_state.h"

namespace bytewarp {

// The switch as messages name it: "/a".
std::string switchName(const CommandLine& cmd);
// "/a: WHAT", a reason about the switch's arguments.
std::string aboutSwitch(const CommandLine& cmd, std::string_view what);
// "/a needs WHAT".
std::string switchNeeds(const CommandLine& cmd, std::string_view what);

// Reads the switch's arguments into `targets`, as scanArguments does; where
// one is refused, `why` says which and why ("/z: '1.5M' is not a whole number").
int scanSwitchArguments(const CommandLine& cmd, std::initializer_list<ScanTarget> targets, std::string& why);

// Names, one line each on standard error, the switch's arguments past the
// first `reads`, which it ignores; the run goes on. They are warnings: -q
// does not silence them.
void noteIgnored(const CommandLine& cmd, size_t reads);

// The one line before the usage text: "bytewarp: REASON".
void showRefusal(std::string_view reason);

}  // namespace bytewarp
