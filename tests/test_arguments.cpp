/*
 * Checks the argument scanner. scanArguments fills targets made by numberInto, textInto and
 * hexInto in argument order and returns how many it filled, or kRefused; readNumber,
 * decodeHexPairs and decodeHexPattern are called directly. A number takes an optional sign, a
 * leading 0 for octal or 0x for hex, and a K, M, G or T suffix in either case, and its magnitude
 * must stay within 2^63 - 1. Targets are preloaded with values the cases do not expect, so an
 * untouched target shows.
 */
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "front/arguments.h"

using namespace bytewarp;
using namespace std::string_literals;

namespace {

using Args = std::vector<std::string>;
// G is 2^30, so the T suffix is checked as G * K, which is 2^40.
constexpr int64_t K = 1024, G = K * K * K;

TEST(ScanNumber, TakesWholeSixtyFourBitNumbers) {
  // Each case gives the text, the value it must yield and whether a minus was read; "-0" keeps its
  // minus although the value is zero.
  const struct {
    const char* text;
    int64_t value;
    bool minus;
  } cases[] = {
      {"0", 0, false}, {"-0", 0, true}, {"+0", 0, false}, {"00", 0, false}, {"7", 7, false},
      {"-5", -5, true}, {"+5", 5, false}, {"017", 15, false}, {"-017", -15, true}, {"0x1F", 31, false},
      {"0X1f", 31, false}, {"-0x10", -16, true}, {"0x00000000000000000000001", 1, false},
      {"3000000000", 3000000000, false}, {"4294967296", 4294967296, false}, {"0x80000000", 0x80000000, false},
      // The largest magnitude in every base, both signs.
      {"9223372036854775807", INT64_MAX, false}, {"-9223372036854775807", -INT64_MAX, true},
      {"0x7FFFFFFFFFFFFFFF", INT64_MAX, false}, {"-0x7fffffffffffffff", -INT64_MAX, true},
      {"0777777777777777777777", INT64_MAX, false}, {"-0777777777777777777777", -INT64_MAX, true},
      // Size suffixes, either case, after any base.
      {"3G", 3 * G, false}, {"3g", 3 * G, false}, {"10M", 10 * K * K, false}, {"1k", K, false},
      {"2T", 2 * G * K, false}, {"-4K", -4 * K, true}, {"+1K", K, false}, {"0x10K", 16 * K, false},
      {"0x1G", G, false}, {"010K", 8 * K, false}, {"0K", 0, false}, {"-0T", 0, true},
      {"8388607T", 8388607 * G * K, false}, {"-8388607T", -8388607 * G * K, true},
      {"9007199254740991K", INT64_MAX - 1023, false},
  };
  // The top cases trace as 9007199254740991 * 1024 = 2^63 - 1024 = INT64_MAX - 1023, and 8388607T
  // = (2^23 - 1) * 2^40, the largest whole T below 2^63.
  for (const auto& c : cases) {
    int64_t v = 4242;
    // minus and plus start opposite to the expected answer, so a scanner that never writes them
    // fails; plus must end true only when the text begins with '+'.
    bool minus = !c.minus;
    const bool typedPlus = c.text[0] == '+';
    bool plus = !typedPlus;
    EXPECT_EQ(scanArguments(Args{c.text}, {numberInto(v, minus, plus)}), 1) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
    EXPECT_EQ(minus, c.minus) << c.text;
    EXPECT_EQ(plus, typedPlus) << c.text;
  }
}

// -2^63 fits in int64_t but is refused, so the accepted range is the same for both signs. 8388608T
// is 2^23 * 2^40 = 2^63 and 9007199254740992K is 2^53 * 2^10 = 2^63, each one past the limit.
TEST(ScanNumber, RefusesAnythingButOneWholeNumber) {
  const char* const cases[] = {
      // Nothing, or a sign alone.
      "", "-", "+", "--5", "+-5", "-+5",
      // Characters that are no part of a number, blanks included.
      "12abc", "1.5G", "1e6", "1,000", "0.5M", "5.7", "3 ", " 3", "\t3", "3\n", "x1F", "K", "-K", "10Kb",
      "1KK", "2K5", "1 K", "0x1H", "\xff" "5", "5\xff",
      // Digits that the base does not allow: no second value out of "019".
      "08", "09", "019", "0x", "0X", "-0x", "0xK", "0x0x5", "00x5", "0b101",
      // Magnitudes past 2^63 - 1, with or without a suffix; -2^63 too.
      "9223372036854775808", "-9223372036854775808", "0x8000000000000000", "-0x8000000000000000",
      "01000000000000000000000", "18446744073709551616", "99999999999999999999999", "8388608T", "-8388608T",
      "9007199254740992K", "99999999999999999999K", "0x10000000000000000",
  };
  for (const char* text : cases) {
    int64_t v = 4242;
    EXPECT_EQ(scanArguments(Args{text}, {numberInto(v)}), kRefused) << text;
  }
  // The view is two bytes long, so the zero byte is read as a character and refused rather than
  // ending the text.
  EXPECT_FALSE(readNumber(std::string_view("5\0", 2))) << "a zero byte is no digit";
}

// Each case lists the arguments, whether the strings are read as hex, the expected return and what
// find, replacement and repeat hold afterwards. Targets filled before a refused argument keep
// their values, as with "abc", "def", "x". Arguments past the last target are ignored and the scan
// still succeeds.
TEST(ScanWords, EveryArgumentKeepsItsPlace) {
  const struct {
    Args args;
    bool hex;
    int filled;
    std::string find, replacement;
    int64_t repeat;
  } cases[] = {
      {{"abc", "def", "3"}, false, 3, "abc", "def", 3},
      {{"abc"}, false, 1, "abc", "", 1},
      {{}, false, 0, "", "", 1},
      {{"foo", "", "3"}, false, 3, "foo", "", 3},  // an empty replacement, three copies of it
      {{"", "admin"}, false, 2, "", "admin", 1},   // an empty find string is still in its place
      {{"", "", ""}, false, kRefused, "", "", 1},   // an empty number is none
      {{"abc", "def", "x"}, false, kRefused, "abc", "def", 1},
      {{"abc", "def", "3 "}, false, kRefused, "abc", "def", 1},
      {{"abc", "def", "3", "junk", ""}, false, 3, "abc", "def", 3},  // past the last: ignored
      {{"abc", "3"}, false, 2, "abc", "3", 1},  // a second argument is the replacement even when numeric
      {{"\"a", "b\""}, false, 2, "\"a", "b\"", 1},  // quotes are ordinary characters
      {{"\xff\x80", "\x01"}, false, 2, "\xff\x80", "\x01", 1},
      {{"the Program", "the\tSoftware", "2"}, false, 3, "the Program", "the\tSoftware", 2},
      {{" ", "  x "}, false, 2, " ", "  x ", 1},
      {{"0D0A", "0a", "2"}, true, 3, "\r\n", "\n", 2},
      {{"", "41"}, true, 2, "", "A", 1},
      {{"41", ""}, true, 2, "A", "", 1},
      {{"0D 0A", "0A"}, true, 2, "\r\n", "\n", 1},  // blanks between pairs
      {{"0D0 A", "0A"}, true, kRefused, "", "", 1},
      {{"ABC"}, true, kRefused, "", "", 1},
      {{"0G"}, true, kRefused, "", "", 1},
      {{"0x41"}, true, kRefused, "", "", 1},
      {{"41", "4"}, true, kRefused, "A", "", 1},
      {{"0D0A", "0A", "2 3"}, true, kRefused, "\r\n", "\n", 1},
  };
  for (const auto& c : cases) {
    std::string find, replacement;
    int64_t repeat = 1;
    // The same two string targets read either typed text or hex pairs, so one table covers both.
    auto into = [&](std::string& s) { return c.hex ? hexInto(s) : textInto(s); };
    const std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(scanArguments(c.args, {into(find), into(replacement), numberInto(repeat)}), c.filled) << label;
    EXPECT_EQ(find, c.find) << label;
    EXPECT_EQ(replacement, c.replacement) << label;
    EXPECT_EQ(repeat, c.repeat) << label;
  }
}

// A missing trailing number is no refusal and leaves its preset, while an empty argument where a
// number belongs is refused.
TEST(ScanWords, NumbersAroundAString) {
  const struct {
    Args args;
    int filled;
    int64_t offset;
    std::string str;
    int64_t repeat;
  } cases[] = {
      {{"10", "hello"}, 2, 10, "hello", 7},  // the repeat not given keeps its preset
      {{"10", "hello", "0"}, 3, 10, "hello", 0},
      {{"-3", "", "2"}, 3, -3, "", 2},
      {{"10hello"}, kRefused, 4242, "", 7},
      {{"", "x"}, kRefused, 4242, "", 7},
      {{"1", "x", ""}, kRefused, 1, "x", 7},
      {{"1", "x", "-0x8000000000000000"}, kRefused, 1, "x", 7},
  };
  for (const auto& c : cases) {
    // The presets 4242 and 7 show which targets the scanner wrote.
    int64_t offset = 4242, repeat = 7;
    std::string str;
    const std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(scanArguments(c.args, {numberInto(offset), textInto(str), numberInto(repeat)}), c.filled) << label;
    EXPECT_EQ(offset, c.offset) << label;
    EXPECT_EQ(str, c.str) << label;
    EXPECT_EQ(repeat, c.repeat) << label;
  }
  std::string s;
  // A 5000-byte word is taken whole.
  const std::string longWord(5000, 'q');
  EXPECT_EQ(scanArguments(Args{longWord}, {textInto(s)}), 1);
  EXPECT_EQ(s, longWord);
}

// Hex text is whole pairs of digits in either case, with runs of blanks or tabs allowed only
// between pairs. A sign, a 0x prefix, a leading or trailing blank and a line feed are all refused,
// and an empty text gives an empty result.
TEST(HexPairs, DecodeWholeTextOnly) {
  const struct {
    const char* text;
    std::optional<std::string> bytes;
  } cases[] = {
      {"414243", "ABC"},
      {"4100", std::string("A\0", 2)},
      {"4a4A", "JJ"},
      {"ffFF00", "\xff\xff\x00"s},
      {"", ""},
      {"414", std::nullopt},
      {"0x41", std::nullopt},
      {"0X", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {"1G", std::nullopt},
      {"G1", std::nullopt},
      {"41 42", "AB"},
      {"DE AD BE EF", "\xDE\xAD\xBE\xEF"s},
      {"0D\t0A", "\r\n"},
      {"0D  \t 0A", "\r\n"},
      {" 41", std::nullopt},
      {"41 ", std::nullopt},
      {"4 1", std::nullopt},
      {"41 4", std::nullopt},
      {" ", std::nullopt},
      {"41\n42", std::nullopt},
      {"4\t", std::nullopt},
      {"??", std::nullopt},
      {"41 ??", std::nullopt},
      {"\xff\xff", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeHexPairs(c.text), c.bytes) << c.text;
  // 4000 digits give 2000 bytes.
  EXPECT_EQ(decodeHexPairs(std::string(4000, 'f')), std::string(2000, '\xff'));
}

TEST(HexPairs, PatternsTakeTwoQuestionMarksForAnyByte) {
  const struct {
    const char* text;
    bool ok;
    std::string bytes, wild;
  } cases[] = {
      {"E8 ?? ?? 90", true, "\xE8\0\0\x90"s, "\0\1\1\0"s},
      {"E8????90", true, "\xE8\0\0\x90"s, "\0\1\1\0"s},
      {"??", true, "\0"s, "\1"s},
      {"41", true, "A", "\0"s},
      {"", true, "", ""},
      {"?", false, "", ""},
      {"?? ?", false, "", ""},
      {"4?", false, "", ""},
      {"?4", false, "", ""},
      {"? ?", false, "", ""},
      {"?? ", false, "", ""},
  };
  for (const auto& c : cases) {
    const auto p = decodeHexPattern(c.text);
    // ASSERT ends the test on a mismatch, before p is dereferenced.
    ASSERT_EQ(p.has_value(), c.ok) << c.text;
    if (!p) continue;
    EXPECT_EQ(p->bytes, c.bytes) << c.text;
    EXPECT_EQ(p->wild, c.wild) << c.text;
  }
}

}  // namespace
