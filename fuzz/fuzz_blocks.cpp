// The same run with a stream block of a few bytes, with the normal block,
// and cut into pieces of a few bytes edited on two threads must leave
// identical files and messages.
#include <cstdio>

#include "harness.h"

using namespace bytewarp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto prepared = fuzz::prepare(data, size);
  if (!prepared) return 0;
  const auto& [c, name] = *prepared;
  auto normal = fuzz::runCase(c, name, StreamOptions{});
  auto small = fuzz::runCase(c, name, StreamOptions{1 + size % 7, false});
  const StreamOptions cut{1 + size % 5, false};
  const PiecePlan plan{2, 1 + size % 13};
  auto pieces = fuzz::runCase(c, name, cut, plan);
  for (const auto& [other, what] : {std::pair{&small, "block size"}, std::pair{&pieces, "pieces"}}) {
    if (*normal == **other) continue;
    std::fprintf(stderr, "%s changed the result of:", what);
    for (const auto& a : c.args) std::fprintf(stderr, " [%s]", a.c_str());
    std::fprintf(stderr, "\n");
    std::abort();
  }
  return 0;
}
