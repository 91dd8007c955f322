// The argument syntax of every switch: each argument is one value in its
// place, a whole number, whole hex text or a string as typed.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace bytewarp {

// A typed number: its value, and which sign was typed (so "-0" and "+0"
// can mean "by nothing" where a sign changes what a number means).
struct TypedNumber {
  int64_t value = 0;
  bool minus = false;
  bool plus = false;
};

// Reads a whole argument as a number: an optional sign; decimal digits, octal
// digits after a leading 0, or hex digits after 0x or 0X; an optional K, M, G
// or T (either case) for times 1024, 1024^2, 1024^3 or 1024^4; nothing else.
// None for anything else, and for a magnitude beyond 2^63 - 1 (so -2^63,
// whose magnitude is 2^63, is refused too).
std::optional<TypedNumber> readNumber(std::string_view text);

// Reads a whole argument as hex text: an even number of hex digits, either
// case, two to a byte, and nothing else; blanks (spaces, tabs) may stand
// between two pairs, as hex dumps print them ("DE AD BE EF"), never inside
// a pair nor before the first or after the last. The empty text is no bytes.
std::optional<std::string> decodeHexPairs(std::string_view text);

// Hex text in which "??" may stand for a pair: "any byte" in a find string,
// "the byte found at this place" in a replacement.
struct HexPattern {
  std::string bytes;  // each "??" stands as a zero byte
  std::string wild;   // as long as `bytes`: 1 where "??" stands, else 0
  bool hasWild() const { return wild.find('\1') != std::string::npos; }
};
// Reads hex text as decodeHexPairs does, "??" allowed in the place of a pair.
std::optional<HexPattern> decodeHexPattern(std::string_view text);

// Where one argument goes, and how it is read.
struct ScanTarget {
  enum class Kind { Number, Hex, Text, HexPattern } kind;
  void* place;
  bool* minus = nullptr;  // for a number: where to note a typed minus sign
  bool* plus = nullptr;   // and a typed plus sign
};
inline ScanTarget numberInto(int64_t& v) { return {ScanTarget::Kind::Number, &v}; }
inline ScanTarget numberInto(int64_t& v, bool& minus) { return {ScanTarget::Kind::Number, &v, &minus}; }
inline ScanTarget numberInto(int64_t& v, bool& minus, bool& plus) {
  return {ScanTarget::Kind::Number, &v, &minus, &plus};
}
// Hex text, stored as the bytes it stands for.
inline ScanTarget hexInto(std::string& s) { return {ScanTarget::Kind::Hex, &s}; }
// Hex text with "??" allowed (the strings of /b).
inline ScanTarget hexPatternInto(HexPattern& p) { return {ScanTarget::Kind::HexPattern, &p}; }
// A string exactly as typed, empty or not, blanks and all.
inline ScanTarget textInto(std::string& s) { return {ScanTarget::Kind::Text, &s}; }

// What a scan returns when an argument is not what its place reads: the
// switch then refuses its arguments.
inline constexpr int kRefused = -1;

// Reads argument k into target k, for as many targets as there are
// arguments; arguments past the last target are ignored. Returns how many
// targets were filled (the others keep what they hold), or kRefused, and
// then, where `why` is given, what the refused argument is not ("'1.5M' is
// not a whole number").
int scanArguments(std::span<const std::string> args, std::initializer_list<ScanTarget> targets,
                  std::string* why = nullptr);

}  // namespace bytewarp
