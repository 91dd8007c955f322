#include <cinttypes>
#include <unistd.h>

#include "front/arguments.h"
#include "front/commands.h"
#include "front/format.h"
#include "front/refusal.h"
#include "front/run_frame.h"
#include "platform/checked_math.h"
#include "platform/message_box.h"
#include "ops/search/insert.h"
#include "ops/search/overwrite.h"
#include "ops/search/replace.h"

namespace bytewarp {
namespace {

// The strings of /a as typed; those of /b as hex text, where "??" in the
// find string is any byte and "??" in the replacement the byte found at
// its place (so never past the find string's end). A find string of wild
// bytes alone has nothing to be searched by. Returns why the strings are
// refused, or nothing.
std::string readReplaceStrings(const RunState& s, std::string& find, std::string& replacement,
                               std::string& findWild, std::string& copied, int64_t& repeat, int& values) {
  std::string why;
  if (!s.cmd.op->hexStrings) {
    values = scanSwitchArguments(s.cmd, {textInto(find), textInto(replacement), numberInto(repeat)}, why);
    return why;
  }
  HexPattern f, r;
  values = scanSwitchArguments(s.cmd, {hexPatternInto(f), hexPatternInto(r), numberInto(repeat)}, why);
  if (values < 1) return why;
  if (f.wild.find('\0') == std::string::npos) return aboutSwitch(s.cmd, "a FIND of ?? alone has nothing to find");
  for (size_t k = 0; k < r.wild.size(); ++k) {
    if (r.wild[k] == 0) continue;
    if (k >= f.bytes.size()) return aboutSwitch(s.cmd, "?? in REPLACE stands past the end of FIND");
    // A byte that is not wild is found as it is.
    if (f.wild[k] == 0) {
      r.bytes[k] = f.bytes[k];
      r.wild[k] = 0;
    }
  }
  find = std::move(f.bytes);
  replacement = std::move(r.bytes);
  if (f.hasWild()) findWild = std::move(f.wild);
  if (r.hasWild()) copied = std::move(r.wild);
  return {};
}

}  // namespace

Outcome runReplace(RunState& s) {
  std::string find, replacement, findWild, copied;
  int64_t repeat = 1;
  int values = 0;
  const std::string why = readReplaceStrings(s, find, replacement, findWild, copied, repeat, values);
  if (!why.empty()) return showUsage(s, why);
  if (values < 1) return showUsage(s, switchNeeds(s.cmd, "a FIND string"));
  if (find.empty()) return showUsage(s, aboutSwitch(s.cmd, "the FIND string is empty"));
  if (repeat < 1) return showUsage(s, aboutSwitch(s.cmd, "REPEAT must be 1 or more"));
  // The copies of one replacement must have a length.
  if (!checkedProduct(repeat, static_cast<int64_t>(replacement.size())))
    return showUsage(s, aboutSwitch(s.cmd, "REPEAT copies of REPLACE pass 2^63 - 1 bytes"));
  noteIgnored(s.cmd, 3);
  // Records on standard output only where the data does not go there.
  const bool toStandardOutput = s.cmd.indexName && *s.cmd.indexName == "-";
  if (toStandardOutput && s.cmd.filter && !s.cmd.dryRun)
    return showUsage(s, "--index=- writes to standard output, which a filter's data takes (-n frees it)");

  // Only an accepted command makes an index, and it takes its name after
  // the result has its own. A filter writes none unless it is named.
  int err = 0;
  Companion index;
  const bool indexed = s.cmd.indexName || (!s.cmd.filter && !s.cmd.noIndex);
  if (toStandardOutput) {
    // The records are the data; every message goes to standard error.
    keepStandardOutputForData();
    index.stream = std::make_unique<Writer>(STDOUT_FILENO, s.streamOptions, false);
    index.shown = "-";
  } else if (s.cmd.indexName) {
    if (!openCompanionNamed(s, *s.cmd.indexName, index, err)) {
      dropOutput(s);
      return failWith("Error Opening Index File", *s.cmd.indexName, err);
    }
  } else if (indexed && !openCompanion(s, s.in.base + "_index.txt", index, err)) {
    dropOutput(s);
    return failWith("Error Opening Index File", s.cmd.inputName + "_index.txt", err);
  }
  const Replacement r{find, replacement, repeat, findWild, copied};
  int64_t changes = replaceAll(*s.in.reader, *s.out.writer, index.stream.get(), r, s.pieces);
  // An occurrence replaced by other bytes changes the file; by the same
  // ones, nothing. Where bytes are copied from what was found, only a
  // comparison tells.
  bool same = replacement.size() * static_cast<size_t>(repeat) == find.size();
  for (size_t at = 0; same && at < find.size(); at += replacement.size())
    same = find.compare(at, replacement.size(), replacement) == 0;
  s.change = changes == 0 ? Change::None : !findWild.empty() || !copied.empty() ? Change::Unknown
                                         : same                                   ? Change::None
                                                                                  : Change::Some;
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
