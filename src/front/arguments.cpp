#include "front/arguments.h"

#include <charconv>
#include <limits>

#include "platform/checked_math.h"

namespace bytewarp {
namespace {

// Gives the power of 1024 for a size letter; 0 means the character is not one.
int suffixPower(char c) {
  switch (c) {
    case 'K': case 'k': return 1;
    case 'M': case 'm': return 2;
    case 'G': case 'g': return 3;
    case 'T': case 't': return 4;
    default: return 0;
  }
}

}  // namespace

std::optional<TypedNumber> readNumber(std::string_view text) {
  TypedNumber n;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    n.minus = text[0] == '-';
    n.plus = text[0] == '+';
    text.remove_prefix(1);
  }
  // A leading 0 is itself an octal digit; after 0x only hex digits count.
  int base = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  } else if (!text.empty() && text[0] == '0') {
    base = 8;
  }
  // Digits only: the unsigned reading takes no sign of its own.
  uint64_t magnitude = 0;
  const char* const end = text.data() + text.size();
  // With no digits, from_chars fails, so "", "-" and "0x" with nothing after it are refused; a
  // magnitude past 64 bits fails too.
  auto [rest, ec] = std::from_chars(text.data(), end, magnitude, base);
  constexpr uint64_t kMax = std::numeric_limits<int64_t>::max();
  if (ec != std::errc() || magnitude > kMax) return std::nullopt;
  auto value = std::optional<int64_t>(static_cast<int64_t>(magnitude));
  // rest is the first character that is not a digit: "4K" gives 4 and then 'K', so 4 * 1024 =
  // 4096; "1.5M" stops at '.', which is no size letter.
  if (rest != end) {
    const int power = suffixPower(*rest);
    if (power == 0 || rest + 1 != end) return std::nullopt;
    // "8T" is 8 * 2^40 and fits; when checkedProduct gives none, as for 2^23 T, the number is
    // refused.
    value = checkedProduct(*value, int64_t{1} << (10 * power));
    if (!value) return std::nullopt;
  }
  // The magnitude is at most 2^63 - 1, so its negation fits in int64_t.
  n.value = n.minus ? -*value : *value;
  return n;
}

std::optional<HexPattern> decodeHexPattern(std::string_view text) {
  HexPattern p;
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  for (size_t i = 0; i < text.size();) {
    // i > 0 keeps a leading blank out of this skip, so it is read as part of a pair and refused as
    // no hex digit.
    if (i > 0 && blank(text[i])) {
      while (i < text.size() && blank(text[i])) ++i;
      // Blanks only between two pairs.
      if (i == text.size()) return std::nullopt;
    }
    // A lone digit left over is refused: in "ABC" the pair AB is read, then only one character
    // remains.
    if (text.size() - i < 2) return std::nullopt;
    const char* pair = text.data() + i;
    i += 2;
    // Only both characters as '?' make a wildcard; "?A" goes on to from_chars and fails.
    if (pair[0] == '?' && pair[1] == '?') {
      p.bytes.push_back('\0');
      p.wild.push_back('\1');
      continue;
    }
    unsigned value = 0;
    auto [rest, ec] = std::from_chars(pair, pair + 2, value, 16);
    // from_chars would take a sign or a lone digit; a pair is two hex digits.
    if (ec != std::errc() || rest != pair + 2 || pair[0] == '-' || pair[0] == '+') return std::nullopt;
    p.bytes.push_back(static_cast<char>(value));
    p.wild.push_back('\0');
  }
  // The empty text never enters the loop and gives an empty pattern.
  return p;
}

std::optional<std::string> decodeHexPairs(std::string_view text) {
  auto p = decodeHexPattern(text);
  if (!p || p->hasWild()) return std::nullopt;
  return std::move(p->bytes);
}

int scanArguments(std::span<const std::string> args, std::initializer_list<ScanTarget> targets, std::string* why) {
  auto refuse = [&](const std::string& arg, const char* notWhat) {
    if (why) *why = "'" + arg + "' is not " + notWhat;
    return kRefused;
  };
  int filled = 0;
  for (const ScanTarget& target : targets) {
    // Targets past the last argument keep what they hold; arguments past the last target are never
    // read.
    if (static_cast<size_t>(filled) == args.size()) break;
    const std::string& arg = args[static_cast<size_t>(filled)];
    switch (target.kind) {
      case ScanTarget::Kind::Number: {
        auto n = readNumber(arg);
        if (!n) return refuse(arg, "a whole number");
        *static_cast<int64_t*>(target.place) = n->value;
        if (target.minus) *target.minus = n->minus;
        if (target.plus) *target.plus = n->plus;
        break;
      }
      case ScanTarget::Kind::Hex: {
        auto bytes = decodeHexPairs(arg);
        if (!bytes) return refuse(arg, "whole hex bytes");
        *static_cast<std::string*>(target.place) = std::move(*bytes);
        break;
      }
      case ScanTarget::Kind::HexPattern: {
        auto pattern = decodeHexPattern(arg);
        if (!pattern) return refuse(arg, "whole hex bytes");
        *static_cast<HexPattern*>(target.place) = std::move(*pattern);
        break;
      }
      case ScanTarget::Kind::Text:
        *static_cast<std::string*>(target.place) = arg;
        break;
    }
    // filled is also the index of the next argument, so argument k always goes to target k.
    ++filled;
  }
  return filled;
}

}  // namespace bytewarp
