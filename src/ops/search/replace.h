// Find and replace of a byte string, with an index record per occurrence.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/pieces.h"

namespace bytewarp {

struct Replacement {
  std::string_view find;         // at least one byte
  std::string_view replacement;  // may be empty
  int64_t repeat = 1;            // copies of the replacement per occurrence
  // Empty, or as long as `find`: where it holds a byte other than 0, any
  // byte matches. At least one byte of `find` is then not wild.
  std::string_view findWild = {};
  // Empty, or as long as `replacement` (and no longer than `find`): where
  // it holds a byte other than 0, the replacement takes the byte found at
  // that place of the occurrence.
  std::string_view copied = {};
};

// Copies the input with every occurrence of `find` (leftmost first, never
// overlapping) replaced, and writes one record per occurrence to `index`
// (when there is one):
// CR LF, then "#", ordinal, ":", offset in hex, " =", offset in decimal.
// Wild bytes (`findWild`, `copied`) are searched by their longest run of
// bytes that are not wild. Returns the number of occurrences.
int64_t replaceAll(Reader& in, Writer& out, Writer* index, const Replacement& r, const PiecePlan& plan = {});

}  // namespace bytewarp
