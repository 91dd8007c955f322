#include <cinttypes>
#include <algorithm>
#include <limits>

#include "front/arguments.h"
#include "front/commands.h"
#include "front/format.h"
#include "front/refusal.h"
#include "front/run_frame.h"
#include "platform/checked_math.h"
#include "ops/lines/column_edits.h"
#include "ops/lines/tabs.h"

namespace bytewarp {

Outcome runDeletePerLine(RunState& s) {
  int64_t column = 0, length = 0;
  std::string why;
  const int values = scanSwitchArguments(s.cmd, {numberInto(column), numberInto(length)}, why);
  if (values == kRefused) return showUsage(s, why);
  if (values < 2) return showUsage(s, switchNeeds(s.cmd, values == 0 ? "a COLUMN and a LENGTH" : "a LENGTH"));
  if (column < 0) return showUsage(s, aboutSwitch(s.cmd, "COLUMN must be 0 or more"));
  noteIgnored(s.cmd, 2);
  // A length below 1 deletes to the end of every line, and so does one that
  // ends past 2^63 - 1 characters, where no line reaches.
  constexpr int64_t kLineEnd = std::numeric_limits<int64_t>::max();
  const int64_t lastDeleted = length < 1 ? kLineEnd : checkedSum(column, length).value_or(kLineEnd);
  int64_t lines = deletePerLine(*s.in.reader, *s.out.writer, column, lastDeleted, s.pieces);
  s.message = format("%" PRId64 " deletions made...", lines);
  return reportAndFinish(s);
}

Outcome runInsertPerLine(RunState& s) {
  int64_t column = 0, repeat = 1;
  std::string str;
  std::string why;
  int values = scanSwitchArguments(s.cmd, {numberInto(column), stringInto(s.cmd, str), numberInto(repeat)}, why);
  if (values == kRefused) return showUsage(s, why);
  if (values < 2) return showUsage(s, switchNeeds(s.cmd, values == 0 ? "a COLUMN and a STRING" : "a STRING"));
  if (str.empty()) return showUsage(s, aboutSwitch(s.cmd, "the STRING is empty"));
  if (repeat < 1) return showUsage(s, aboutSwitch(s.cmd, "REPEAT must be 1 or more"));
  // The copies inserted into one line must have a length.
  if (!checkedProduct(repeat, static_cast<int64_t>(str.size())))
    return showUsage(s, aboutSwitch(s.cmd, "REPEAT copies of STRING pass 2^63 - 1 bytes"));
  noteIgnored(s.cmd, 3);
  int64_t lines = insertPerLine(*s.in.reader, *s.out.writer, column, str, repeat, s.pieces);
  s.message = format("%" PRId64 " insertions made...", lines);
  return reportAndFinish(s);
}

Outcome runTabConversion(RunState& s) {
  int64_t tabLength = 8;
  std::string why;
  if (scanSwitchArguments(s.cmd, {numberInto(tabLength)}, why) == kRefused) return showUsage(s, why);
  if (tabLength < 2) return showUsage(s, aboutSwitch(s.cmd, "TAB_length must be 2 or more"));
  noteIgnored(s.cmd, 1);
  // No line reaches a tab stop further out than this; the engines count
  // columns up to one past a stop.
  tabLength = std::min<int64_t>(tabLength, int64_t{1} << 62);
  int64_t tabs = s.cmd.switchLetter == 't' ? blanksToTabs(*s.in.reader, *s.out.writer, tabLength, s.pieces)
                                       : tabsToBlanks(*s.in.reader, *s.out.writer, tabLength, s.pieces);
  s.message = format("%" PRId64 " tabs converted...", tabs);
  return reportAndFinish(s);
}

}  // namespace bytewarp
