#include "ops/search/overwrite.h"

#include <algorithm>
#include <limits>

namespace bytewarp {

Overwritten overwriteString(Reader& in, Writer& out, int64_t offset, std::string_view str, int64_t repeat) {
  Overwritten result;
  if (str.empty() || repeat <= 0) {
    copyBytes(in, out, std::numeric_limits<int64_t>::max());
    return result;
  }
  const int64_t total = repeat * static_cast<int64_t>(str.size());  // checked by the caller
  const int64_t len = static_cast<int64_t>(str.size());
  copyBytes(in, out, offset);
  // The covered bytes are read only to tell whether they change, and passed by.
  int64_t covered = 0;
  while (covered < total && !out.failed()) {
    auto avail = in.peek();
    if (avail.empty()) break;
    const size_t take = static_cast<size_t>(std::min<int64_t>(total - covered, static_cast<int64_t>(avail.size())));
    for (size_t i = 0; i < take && !result.differs; ++i)
      result.differs = avail[i] != static_cast<uint8_t>(str[static_cast<size_t>((covered + static_cast<int64_t>(i)) % len)]);
    in.consume(take);
    covered += static_cast<int64_t>(take);
  }
  if (covered < total) result.differs = true;  // the input ended first: it grows
  out.writeRepeated(str.data(), str.size(), repeat);
  result.bytes = total;
  copyBytes(in, out, std::numeric_limits<int64_t>::max());
  return result;
}

}  // namespace bytewarp
