#include <cinttypes>
#include <unistd.h>

#include "front/arguments.h"
#include "front/commands.h"
#include "front/format.h"
#include "front/run_frame.h"
#include "platform/checked_math.h"
#include "platform/message_box.h"
#include "ops/search/insert.h"
#include "ops/search/replace.h"

namespace bytewarp {
namespace {

// The strings of /a as typed; those of /b as hex text, where "??" in the
// find string is any byte and "??" in the replacement the byte found at
// its place (so never past the find string's end). A find string of wild
// bytes alone has nothing to be searched by.
bool readReplaceStrings(const RunState& s, std::string& find, std::string& replacement, std::string& findWild,
                        std::string& copied, int64_t& repeat, int& values) {
  if (!s.cmd.op->hexStrings) {
    values = scanArguments(s.cmd.args, {textInto(find), textInto(replacement), numberInto(repeat)});
    return true;
  }
  HexPattern f, r;
  values = scanArguments(s.cmd.args, {hexPatternInto(f), hexPatternInto(r), numberInto(repeat)});
  if (values < 1) return true;
  if (f.wild.find('\0') == std::string::npos) return false;
  for (size_t k = 0; k < r.wild.size(); ++k) {
    if (r.wild[k] == 0) continue;
    if (k >= f.bytes.size()) return false;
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
  return true;
}

}  // namespace

Outcome runReplace(RunState& s) {
  std::string find, replacement, findWild, copied;
  int64_t repeat = 1;
  int values = 0;
  if (!readReplaceStrings(s, find, replacement, findWild, copied, repeat, values)) return showUsage(s);
  if (values < 1 || find.empty() || repeat < 1) return showUsage(s);
  // The copies of one replacement must have a length.
  if (!checkedProduct(repeat, static_cast<int64_t>(replacement.size()))) return showUsage(s);
  // Records on standard output only where the data does not go there.
  const bool toStandardOutput = s.cmd.indexName && *s.cmd.indexName == "-";
  if (toStandardOutput && s.cmd.filter && !s.cmd.dryRun) return showUsage(s);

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
  s.message = format("%" PRId64 " changes made...", changes);
  return reportAndFinish(s, indexed ? &index : nullptr);
}

Outcome runInsertAtOffset(RunState& s) {
  int64_t offset = 0, repeat = 1;
  std::string str;
  int values = scanArguments(s.cmd.args, {numberInto(offset), stringInto(s.cmd, str), numberInto(repeat)});
  if (values < 2 || str.empty() || repeat < 0) return showUsage(s);
  const std::optional<int64_t> perPlace = checkedProduct(repeat, static_cast<int64_t>(str.size()));
  if (!perPlace) return showUsage(s);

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
