// The argument syntax on any arguments: scans never read past them, store
// at most one value per conversion, and hex text always decodes to
// (n + 1) / 2 bytes. The input is the arguments, separated by line feeds.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "front/arguments.h"

using namespace bytewarp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::string> args;
  for (size_t from = 0;;) {
    size_t nl = text.find('\n', from);
    args.push_back(text.substr(from, nl == std::string::npos ? std::string::npos : nl - from));
    if (nl == std::string::npos) break;
    from = nl + 1;
  }
  int64_t a = 1, b = 2;
  std::string w1, w2;
  int stored;
  switch (data[0] % 5) {
    case 0: stored = scanArguments(args, "%s %s %I", {textInto(w1), textInto(w2), numberInto(a)}); break;
    case 1: stored = scanArguments(args, "%s %s %I", {wordInto(w1), wordInto(w2), numberInto(a)}); break;
    case 2: stored = scanArguments(args, "%I %s %I", {numberInto(a), textInto(w1), numberInto(b)}); break;
    case 3: stored = scanArguments(args, "%I %I", {numberInto(a), numberInto(b)}); break;
    default: stored = scanArguments(args, "%I", {numberInto(a)}); break;
  }
  if (stored < kRefused || stored > 3) std::abort();
  if (w1.size() > text.size() || w2.size() > text.size()) std::abort();
  HexBytes hex = decodeHexPairs(text);
  if (hex.bytes.size() != (text.size() + 1) / 2) std::abort();
  return 0;
}
