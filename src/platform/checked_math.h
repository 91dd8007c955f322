// Sums and products of typed values. A typed number reaches 2^63 - 1 either
// way, so a sum or product of two can pass what 64 bits hold; these say so
// instead of wrapping round into a small or negative number, so that no
// length, count or allocation is ever made from a wrapped one.
#pragma once

#include <cstdint>
#include <optional>

namespace bytewarp {

// a + b, or none where it would not fit in 64 signed bits.
constexpr std::optional<int64_t> checkedSum(int64_t a, int64_t b) {
  int64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
  return r;
}

// a * b, or none where it would not fit in 64 signed bits.
constexpr std::optional<int64_t> checkedProduct(int64_t a, int64_t b) {
  int64_t r = 0;
  if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
  return r;
}

}  // namespace bytewarp
