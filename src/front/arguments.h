// The argument syntax of every switch: numbers (32-bit, decimal, octal or
// hexadecimal, with a sign), words, single characters, and hex text.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace bytewarp {

// Where one conversion of a pattern stores its value.
struct ScanTarget {
  enum class Kind { Number, Word, Text } kind;
  void* place;
};
// A number: 32-bit as typed (values from 2^31 come out negative), or 64-bit
// with a K, M, G or T suffix (times 1024, 1024^2, 1024^3, 1024^4).
inline ScanTarget numberInto(int64_t& v) { return {ScanTarget::Kind::Number, &v}; }
// A word without whitespace, such as hex text.
inline ScanTarget wordInto(std::string& s) { return {ScanTarget::Kind::Word, &s}; }
// A typed string: a word, or a whole argument that holds whitespace.
inline ScanTarget textInto(std::string& s) { return {ScanTarget::Kind::Text, &s}; }

// What a scan returns when a number or a word would have to be read from an
// argument that holds whitespace, or a suffixed number is beyond 2^63 - 1:
// the switch then refuses its arguments.
inline constexpr int kRefused = -1;

// Matches the arguments against `pattern` ("%I" number, "%s" word or text,
// a blank skips whitespace, anything else must match literally). The end of
// one argument and the start of the next count as whitespace. Returns how
// many values were stored before the first conversion that failed, or
// kRefused.
int scanArguments(std::span<const std::string> args, std::string_view pattern,
                  std::initializer_list<ScanTarget> targets);

// Hex text decoded two characters at a time. `complete` is false when some
// pair yielded no number at all (G1, xx, a sign and a non-digit); such a pair
// contributes a 0 byte to `bytes`.
struct HexBytes {
  std::string bytes;
  bool complete = true;
};
HexBytes decodeHexPairs(std::string_view text);

// Replaces hex text by the bytes it decodes to; false when some pair yields
// no number (the switch then refuses the argument).
bool decodeHexInPlace(std::string& text);

bool isScanBlank(unsigned char c);

// Sums and products of typed values, which reach 2^63 - 1: past it they stay there.
inline int64_t saturatingSum(int64_t a, int64_t b) {
  int64_t r;
  return __builtin_add_overflow(a, b, &r) ? (b < 0 ? INT64_MIN : INT64_MAX) : r;
}
inline int64_t saturatingProduct(int64_t a, int64_t b) {
  int64_t r;
  return __builtin_mul_overflow(a, b, &r) ? ((a < 0) != (b < 0) ? INT64_MIN : INT64_MAX) : r;
}

}  // namespace bytewarp
