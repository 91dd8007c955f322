// The argument syntax on any arguments, against a reference model written
// another way: every argument is read whole into its place, numbers exactly
// or not at all, hex text two digits to a byte or not at all. The input is
// a byte that picks the places, then the arguments separated by line feeds.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "front/arguments.h"

using namespace bytewarp;

namespace {

int hexDigit(char c) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  const char lower = c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c;
  const size_t at = kDigits.find(lower);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// Sign, base prefix, digits, one size letter at the very end; the value in
// 128 bits, checked against 2^63 - 1 after every digit and after the letter.
std::optional<TypedNumber> modelNumber(std::string_view t) {
  TypedNumber n;
  if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
    n.minus = t.front() == '-';
    t.remove_prefix(1);
  }
  int base = 10;
  if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    t.remove_prefix(2);
  } else if (!t.empty() && t[0] == '0') {
    base = 8;
  }
  int shift = 0;
  if (!t.empty()) {
    constexpr std::string_view kLetters = "KMGTkmgt";
    const size_t at = kLetters.find(t.back());
    if (at != std::string_view::npos) {
      shift = 10 * (static_cast<int>(at % 4) + 1);
      t.remove_suffix(1);
    }
  }
  if (t.empty()) return std::nullopt;
  constexpr unsigned __int128 kMax = INT64_MAX;
  unsigned __int128 v = 0;
  for (char c : t) {
    const int d = hexDigit(c);
    if (d < 0 || d >= base) return std::nullopt;
    v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    if (v > kMax) return std::nullopt;
  }
  v <<= shift;
  if (v > kMax) return std::nullopt;
  n.value = n.minus ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
  return n;
}

// Hex text: words of whole pairs, blanks (spaces and tabs) between the
// words and nowhere else.
std::optional<std::string> modelHex(std::string_view t) {
  std::string bytes;
  size_t start = 0;
  for (;;) {
    const size_t blank = t.find_first_of(" \t", start);
    const std::string_view word = t.substr(start, blank == std::string_view::npos ? t.npos : blank - start);
    // An empty word is a blank at the start or the end (the empty text is no bytes).
    if (word.empty() && !t.empty()) return std::nullopt;
    if (word.size() % 2 == 1) return std::nullopt;
    for (size_t i = 0; i < word.size(); i += 2) {
      const int hi = hexDigit(word[i]), lo = hexDigit(word[i + 1]);
      if (hi < 0 || lo < 0) return std::nullopt;
      bytes.push_back(static_cast<char>(hi * 16 + lo));
    }
    if (blank == std::string_view::npos) return bytes;
    start = t.find_first_not_of(" \t", blank);
    if (start == std::string_view::npos) return std::nullopt;
  }
}

using Kind = ScanTarget::Kind;

// One place: what the model expects there, and where the scan stores it.
struct Place {
  Kind kind;
  bool noteMinus = false;
  int64_t number = 4242;
  bool minus = true;
  std::string text = "preset";
};

ScanTarget into(Place& p) {
  switch (p.kind) {
    case Kind::Number: return p.noteMinus ? numberInto(p.number, p.minus) : numberInto(p.number);
    case Kind::Hex: return hexInto(p.text);
    case Kind::Text: return textInto(p.text);
  }
  std::abort();
}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::string> args;
  for (size_t from = 0;;) {
    size_t nl = text.find('\n', from);
    args.push_back(text.substr(from, nl == std::string::npos ? std::string::npos : nl - from));
    if (nl == std::string::npos) break;
    from = nl + 1;
  }

  // The places of /a, /b, /o and /i, /x and /h, /c and /d, /z.
  static const std::vector<std::vector<Kind>> kLayouts = {
      {Kind::Text, Kind::Text, Kind::Number}, {Kind::Hex, Kind::Hex, Kind::Number},
      {Kind::Number, Kind::Text, Kind::Number}, {Kind::Number, Kind::Hex, Kind::Number},
      {Kind::Number, Kind::Number}, {Kind::Number}};
  const auto& layout = kLayouts[data[0] % kLayouts.size()];
  std::vector<Place> scanned, expected;
  for (Kind k : layout) scanned.push_back({k, data[0] % kLayouts.size() == 5});
  expected = scanned;

  int filled = 0;
  for (Place& p : expected) {
    if (static_cast<size_t>(filled) == args.size()) break;
    const std::string& a = args[static_cast<size_t>(filled)];
    if (p.kind == Kind::Number) {
      auto n = modelNumber(a);
      if (!n) {
        filled = kRefused;
        break;
      }
      p.number = n->value;
      if (p.noteMinus) p.minus = n->minus;
    } else if (p.kind == Kind::Hex) {
      auto bytes = modelHex(a);
      if (!bytes) {
        filled = kRefused;
        break;
      }
      p.text = *bytes;
    } else {
      p.text = a;
    }
    ++filled;
  }

  int got;
  switch (scanned.size()) {
    case 1: got = scanArguments(args, {into(scanned[0])}); break;
    case 2: got = scanArguments(args, {into(scanned[0]), into(scanned[1])}); break;
    default: got = scanArguments(args, {into(scanned[0]), into(scanned[1]), into(scanned[2])}); break;
  }
  check(got == filled);
  // What a refused scan stored before it stopped is never used.
  if (filled != kRefused) {
    for (size_t i = 0; i < scanned.size(); ++i) {
      check(scanned[i].number == expected[i].number);
      check(scanned[i].minus == expected[i].minus);
      check(scanned[i].text == expected[i].text);
    }
  }

  // The whole input as one argument, too.
  auto n = readNumber(text), m = modelNumber(text);
  check(n.has_value() == m.has_value());
  if (n) check(n->value == m->value && n->minus == m->minus);
  check(decodeHexPairs(text) == modelHex(text));
  return 0;
}
