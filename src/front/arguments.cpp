#include "front/arguments.h"

#include <cstdint>
#include <optional>

namespace bytewarp {
namespace {

int digitValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

struct NumberRead {
  bool ok = false;
  bool tooLarge = false;  // a suffixed value beyond 2^63 - 1
  int64_t value = 0;
  size_t end = 0;
};

int suffixPower(char c) {
  switch (c) {
    case 'K': case 'k': return 1;
    case 'M': case 'm': return 2;
    case 'G': case 'g': return 3;
    case 'T': case 't': return 4;
    default: return 0;
  }
}

// Reads a number at `pos` with at most `width` characters (sign, prefix and
// digits together). `fixedHex` selects the hex-pair rules: base 16, where a
// leading 0 is just a digit but 0x is still a prefix, and no size suffix.
NumberRead readNumber(std::string_view t, size_t pos, size_t width, bool fixedHex) {
  NumberRead r;
  size_t used = 0;
  auto more = [&] { return pos < t.size() && used < width; };
  bool negative = false;
  if (more() && (t[pos] == '+' || t[pos] == '-')) {
    negative = t[pos] == '-';
    ++pos, ++used;
  }
  unsigned base = fixedHex ? 16 : 10;
  bool digit = false;
  if (more() && t[pos] == '0') {
    digit = true;
    ++pos, ++used;
    if (more() && (t[pos] == 'x' || t[pos] == 'X')) {
      base = 16;
      ++pos, ++used;
    } else if (!fixedHex) {
      base = 8;
    }
  }
  const size_t digitsFrom = pos;
  auto isDigit = [&](size_t at) { return digitValue(static_cast<unsigned char>(t[at])) < static_cast<int>(base); };

  // A run of digits followed directly by a size suffix is one 64-bit value.
  size_t runEnd = digitsFrom;
  while (runEnd < t.size() && runEnd - digitsFrom + used < width && isDigit(runEnd)) ++runEnd;
  const int power = fixedHex || runEnd >= t.size() ? 0 : suffixPower(t[runEnd]);
  if (power > 0 && (digit || runEnd > digitsFrom)) {
    constexpr uint64_t kMax = static_cast<uint64_t>(INT64_MAX);
    uint64_t value = 0;
    for (size_t at = digitsFrom; at < runEnd && !r.tooLarge; ++at) {
      uint64_t d = static_cast<uint64_t>(digitValue(static_cast<unsigned char>(t[at])));
      if (value > (kMax - d) / base) r.tooLarge = true;
      else value = value * base + d;
    }
    if (value > kMax >> (10 * power)) r.tooLarge = true;
    if (r.tooLarge) return r;
    r.ok = true;
    r.value = static_cast<int64_t>(value << (10 * power));
    if (negative) r.value = -r.value;
    r.end = runEnd + 1;
    return r;
  }

  // Otherwise the 32-bit rules: the digit that overflows is taken, the
  // digits after it stay for the next element.
  uint64_t value = 0;
  bool overflow = false;
  while (more()) {
    int d = digitValue(static_cast<unsigned char>(t[pos]));
    if (d >= static_cast<int>(base)) break;
    digit = true;
    ++pos, ++used;
    value = value * base + static_cast<unsigned>(d);
    if (value > 0xFFFFFFFFull) {
      overflow = true;
      break;
    }
  }
  if (!digit) return r;
  r.ok = true;
  r.end = pos;
  uint32_t bits;
  if (overflow) {
    bits = negative ? 0x80000000u : 0x7FFFFFFFu;
  } else {
    bits = static_cast<uint32_t>(value);
    if (negative) bits = 0u - bits;
  }
  r.value = static_cast<int32_t>(bits);
  return r;
}

bool holdsBlank(std::string_view s) {
  for (char c : s)
    if (isScanBlank(static_cast<unsigned char>(c))) return true;
  return false;
}

}  // namespace

bool isScanBlank(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }

int scanArguments(std::span<const std::string> args, std::string_view pattern,
                  std::initializer_list<ScanTarget> targets) {
  auto target = targets.begin();
  size_t e = 0, pos = 0;  // the cursor: argument e, character pos
  int stored = 0;
  // Whitespace ends at the next character of an argument, or at the start of
  // an argument that holds whitespace: that one is read whole or refused.
  auto skipBlanks = [&] {
    while (e < args.size()) {
      const std::string& a = args[e];
      if (pos == 0 && holdsBlank(a)) return;
      if (pos < a.size()) return;
      ++e, pos = 0;
    }
  };
  for (size_t p = 0; p < pattern.size(); ++p) {
    char c = pattern[p];
    if (c == ' ') {
      skipBlanks();
      continue;
    }
    if (c != '%' || p + 1 == pattern.size()) {
      if (e >= args.size() || pos >= args[e].size() || args[e][pos] != c) return stored;
      ++pos;
      continue;
    }
    char conv = pattern[++p];
    if (target == targets.end()) return stored;
    skipBlanks();
    if (e >= args.size()) return stored;
    const std::string& a = args[e];
    const bool whole = pos == 0 && holdsBlank(a);
    if (conv == 'I' && target->kind == ScanTarget::Kind::Number) {
      if (whole) return kRefused;
      NumberRead n = readNumber(a, pos, a.size(), false);
      if (n.tooLarge) return kRefused;
      if (!n.ok) return stored;
      *static_cast<int64_t*>(target->place) = n.value;
      pos = n.end;
    } else if (conv == 's' && target->kind != ScanTarget::Kind::Number) {
      if (whole && target->kind == ScanTarget::Kind::Word) return kRefused;
      *static_cast<std::string*>(target->place) = a.substr(pos);
      pos = a.size();
    } else {
      return stored;
    }
    ++target;
    ++stored;
  }
  return stored;
}

HexBytes decodeHexPairs(std::string_view text) {
  HexBytes out;
  out.bytes.reserve((text.size() + 1) / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    // Whitespace before a pair is skipped and not counted.
    size_t start = i;
    while (start < text.size() && isScanBlank(static_cast<unsigned char>(text[start]))) ++start;
    NumberRead n = readNumber(text, start, 2, true);
    if (!n.ok) out.complete = false;
    out.bytes += static_cast<char>(n.ok ? n.value & 0xFF : 0);
  }
  return out;
}

bool decodeHexInPlace(std::string& text) {
  HexBytes decoded = decodeHexPairs(text);
  text = std::move(decoded.bytes);
  return decoded.complete;
}

}  // namespace bytewarp
