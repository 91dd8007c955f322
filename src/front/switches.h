// The table of switches: one row per letter holds its engine and what sets
// it apart in the run frame. Adding a switch is one row and its engine.
#pragma once

#include <span>

#include "front/outcome.h"

namespace bytewarp {

struct RunState;

struct SwitchRow {
  char letter;
  Outcome (*engine)(RunState&);
  bool writesOutput;  // its result goes to NAME.new, or with /w in the input's place
  bool updatesInput;  // it changes the input itself (its length)
  bool filterMay;     // it may read standard input and write standard output
  bool hexStrings;    // its strings are hex text, not as typed
};

// The row of `letter` (the character after the slash), or null.
const SwitchRow* findSwitch(int letter);
std::span<const SwitchRow> allSwitches();

}  // namespace bytewarp
