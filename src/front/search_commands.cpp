#include <cinttypes>

#include "front/arguments.h"
#include "front/commands.h"
#include "front/format.h"
#include "front/run_frame.h"
#include "ops/search/insert.h"
#include "ops/search/replace.h"

namespace bytewarp {
int runReplace(RunState& s) {
  // The index file comes first: a refused command still leaves it, empty. A
  // filter writes none, nor a run told so.
  int err = 0;
  Companion index;
  if (!s.filter && !s.noIndex && !openCompanion(s, s.inputName + "_index.txt", index, err)) {
    dropOutput(s);
    return failWith("Error Opening Index File", err);
  }
  // A refused command leaves an empty index file.
  auto refuse = [&] {
    if (index.file && !commitCompanion(s, index, err)) {
      dropOutput(s);
      return failWith("Error Opening Index File", err);
    }
    return showUsage(s);
  };
  std::string find, replacement;
  int64_t repeat = 1;
  int values = scanArguments(s.args, "%s %s %I", {stringInto(s, find), stringInto(s, replacement), numberInto(repeat)});
  if (values < 1 || repeat < 1) return refuse();
  if (s.switchLetter == 'b' && (!decodeHexInPlace(find) || !decodeHexInPlace(replacement))) return refuse();

  int64_t changes = replaceAll(*s.input, *s.output, index.stream.get(), {find, replacement, repeat});
  s.message = format("%" PRId64 " changes made...", changes);
  return reportAndFinish(s, index.file ? &index : nullptr);
}

int runInsertAtOffset(RunState& s) {
  int64_t offset = 0, repeat = 1;
  std::string str;
  int values = scanArguments(s.args, "%I %s %I", {numberInto(offset), stringInto(s, str), numberInto(repeat)});
  if (values < 2 || repeat < 0) return showUsage(s);
  if (s.switchLetter == 'x' && !decodeHexInPlace(str)) return showUsage(s);

  // A negative offset inserts after every block of its magnitude (a typed
  // value never reaches -2^63, which has none).
  const bool periodic = offset < 0;
  const int64_t block = periodic ? -offset : offset;
  int64_t places = insertString(*s.input, *s.output, block, periodic, str, repeat);
  s.message = format("%" PRId64 " bytes inserted...",
                     saturatingProduct(saturatingProduct(places, repeat), static_cast<int64_t>(str.size())));
  return reportAndFinish(s);
}

}  // namespace bytewarp
