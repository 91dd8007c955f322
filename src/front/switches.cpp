/*
 * A constant table gives each switch letter the function that runs it and the flags its column
 * header names; findSwitch looks one row up and allSwitches hands out the whole table. Several
 * letters share a function, which tells them apart from its row: runReplace, for one, reads the
 * hex flag to choose how /a and /b are parsed. Only 'j' and 'z' write no output, and only 'z'
 * updates its input.
 */
#include "front/switches.h"

#include "front/commands.h"

namespace bytewarp {
namespace {

//                       letter engine             output  update  filter  hex
constexpr SwitchRow kSwitches[] = {
    {'a', runReplace, true, false, true, false},
    {'b', runReplace, true, false, true, true},
    {'o', runInsertAtOffset, true, false, true, false},
    {'x', runInsertAtOffset, true, false, true, true},
    {'d', runDeletePerLine, true, false, true, false},
    {'i', runInsertPerLine, true, false, true, false},
    {'h', runInsertPerLine, true, false, true, true},
    {'t', runTabConversion, true, false, true, false},
    {'s', runTabConversion, true, false, true, false},
    {'c', runCropRemoveExtract, true, false, true, false},
    {'r', runCropRemoveExtract, true, false, true, false},
    {'e', runCropRemoveExtract, true, false, true, false},
    {'j', runSplit, false, false, false, false},
    {'z', runChangeFileSize, false, true, false, false},
    {'m', runBitRewrite, true, false, true, false},
    {'u', runBitRewrite, true, false, true, false},
    {'l', runBitRewrite, true, false, true, false},
    {'-', runBitRewrite, true, false, true, false},
    {'+', runBitRewrite, true, false, true, false},
    {'p', runTranspose, true, false, true, false},
};

}  // namespace

// Null for a letter without a row; the run still treats such a command as one that writes output.
const SwitchRow* findSwitch(int letter) {
  // A linear scan of twenty rows; each letter appears once, so the first match is the only one.
  for (const SwitchRow& row : kSwitches)
    if (row.letter == letter) return &row;
  return nullptr;
}

std::span<const SwitchRow> allSwitches() { return kSwitches; }

}  // namespace bytewarp
