#include <cinttypes>

#include "front/arguments.h"
#include "front/commands.h"
#include "front/format.h"
#include "front/refusal.h"
#include "front/run_frame.h"
#include "platform/checked_math.h"
#include "ops/search/insert.h"
#include "ops/search/overwrite.h"
#include "ops/search/replace.h"

namespace bytewarp {
Outcome runReplace(RunState& s) {
  std::string find, replacement;
  int64_t repeat = 1;
  std::string why;
  int values =
      scanSwitchArguments(s.cmd, {stringInto(s.cmd, find), stringInto(s.cmd, replacement), numberInto(repeat)}, why);
  if (values == kRefused) return showUsage(s, why);
  if (values < 1) return showUsage(s, switchNeeds(s.cmd, "a FIND string"));
  if (find.empty()) return showUsage(s, aboutSwitch(s.cmd, "the FIND string is empty"));
  if (repeat < 1) return showUsage(s, aboutSwitch(s.cmd, "REPEAT must be 1 or more"));
  // The copies of one replacement must have a length.
  if (!checkedProduct(repeat, static_cast<int64_t>(replacement.size())))
    return showUsage(s, aboutSwitch(s.cmd, "REPEAT copies of REPLACE pass 2^63 - 1 bytes"));
  noteIgnored(s.cmd, 3);

  // Only an accepted command makes an index, and it takes its name after
  // the result has its own. A filter writes none.
  int err = 0;
  Companion index;
  const bool indexed = !s.cmd.filter && !s.cmd.noIndex;
  if (indexed && !openCompanion(s, s.in.base + "_index.txt", index, err)) {
    dropOutput(s);
    return failWith("Error Opening Index File", s.cmd.inputName + "_index.txt", err);
  }
  int64_t changes = replaceAll(*s.in.reader, *s.out.writer, index.stream.get(), {find, replacement, repeat}, s.pieces);
  // An occurrence replaced by other bytes changes the file; by the same ones, nothing.
  bool same = replacement.size() * static_cast<size_t>(repeat) == find.size();
  for (size_t at = 0; same && at < find.size(); at += replacement.size())
    same = find.compare(at, replacement.size(), replacement) == 0;
  s.change = changes == 0 || same ? Change::None : Change::Some;
  s.message = format("%" PRId64 " changes made...", changes);
  return reportAndFinish(s, indexed ? &index : nullptr);
}

Outcome runInsertAtOffset(RunState& s) {
  int64_t offset = 0, repeat = 1;
  std::string str;
  std::string why;
  int values = scanSwitchArguments(s.cmd, {numberInto(offset), stringInto(s.cmd, str), numberInto(repeat)}, why);
  if (values == kRefused) return showUsage(s, why);
  if (values < 2) return showUsage(s, switchNeeds(s.cmd, values == 0 ? "an OFFSET and a STRING" : "a STRING"));
  if (str.empty()) return showUsage(s, aboutSwitch(s.cmd, "the STRING is empty"));
  if (repeat < 0) return showUsage(s, aboutSwitch(s.cmd, "REPEAT must be 0 or more"));
  const std::optional<int64_t> perPlace = checkedProduct(repeat, static_cast<int64_t>(str.size()));
  if (!perPlace) return showUsage(s, aboutSwitch(s.cmd, "REPEAT copies of STRING pass 2^63 - 1 bytes"));
  noteIgnored(s.cmd, 3);

  if (s.cmd.patch) {
    // Bytes are written over from a place in the file: there is no period.
    if (offset < 0) return showUsage(s, aboutSwitch(s.cmd, "OFFSET must be 0 or more with --overwrite"));
    const Overwritten done = overwriteString(*s.in.reader, *s.out.writer, offset, str, repeat);
    s.change = done.differs ? Change::Some : Change::None;
    s.message = format("%" PRId64 " bytes overwritten...", done.bytes);
    return reportAndFinish(s);
  }
  // A negative offset inserts after every block of its magnitude (a typed
  // value never reaches -2^63, which has none).
  const bool periodic = offset < 0;
  const int64_t block = periodic ? -offset : offset;
  int64_t places = insertString(*s.in.reader, *s.out.writer, block, periodic, str, repeat);
  // Never past what the output can hold: the places after the first are
  // counted only once the bytes before them are written.
  s.message = format("%" PRId64 " bytes inserted...", checkedProduct(places, *perPlace).value_or(INT64_MAX));
  return reportAndFinish(s);
}

}  // namespace bytewarp
