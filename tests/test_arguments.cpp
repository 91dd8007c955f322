#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "front/arguments.h"

using namespace bytewarp;

namespace {

using Args = std::vector<std::string>;

struct NumberCase {
  const char* text;
  int stored;     // values stored by "%I"
  int64_t value;  // the value, when stored
};

TEST(ScanNumber, FollowsTheThirtyTwoBitSyntaxWithoutASuffix) {
  const NumberCase cases[] = {
      {"0x1F", 1, 31}, {"0X1f", 1, 31}, {"017", 1, 15}, {"019", 1, 1}, {"08", 1, 0}, {"0", 1, 0},
      {"0x", 1, 0}, {"-5", 1, -5}, {"+5", 1, 5}, {"12abc", 1, 12}, {"1e5", 1, 1},
      {"5.7", 1, 5}, {"x1F", 0, 0}, {"--5", 0, 0}, {"+-5", 0, 0}, {"-", 0, 0}, {"+", 0, 0},
      {"", 0, 0}, {"2147483647", 1, INT32_MAX}, {"2147483648", 1, INT32_MIN},
      {"4294967295", 1, -1}, {"0xFFFFFFFF", 1, -1}, {"037777777777", 1, -1}, {"-4294967295", 1, 1},
      {"4294967296", 1, INT32_MAX}, {"0x100000000", 1, INT32_MAX}, {"040000000000", 1, INT32_MAX},
      {"-99999999999", 1, INT32_MIN}, {"-0", 1, 0}, {"\xff" "5", 0, 0},
  };
  for (const auto& c : cases) {
    int64_t v = 4242;
    EXPECT_EQ(scanArguments(Args{c.text}, "%I", {numberInto(v)}), c.stored) << c.text;
    EXPECT_EQ(v, c.stored ? c.value : 4242) << c.text;
  }
}

TEST(ScanNumber, SizeSuffixesGiveSixtyFourBitValues) {
  constexpr int64_t K = 1024, G = K * K * K;
  const NumberCase cases[] = {
      {"3G", 1, 3 * G}, {"3g", 1, 3 * G}, {"10M", 1, 10 * K * K}, {"1k", 1, K}, {"2T", 1, 2 * G * K},
      {"-4K", 1, -4 * K}, {"+1K", 1, K}, {"0x10K", 1, 16 * K}, {"010K", 1, 8 * K}, {"0K", 1, 0},
      {"4294967296K", 1, 4294967296 * K}, {"8388607T", 1, 8388607 * G * K}, {"10Kb", 1, 10 * K},
      {"8388608T", kRefused, 0}, {"-8388608T", kRefused, 0}, {"99999999999999999999K", kRefused, 0},
      {"K", 0, 0}, {"-K", 0, 0},
  };
  for (const auto& c : cases) {
    int64_t v = 4242;
    EXPECT_EQ(scanArguments(Args{c.text}, "%I", {numberInto(v)}), c.stored) << c.text;
    EXPECT_EQ(v, c.stored == 1 ? c.value : 4242) << c.text;
  }
  // The suffix belongs to the number: nothing of it is left for the next.
  int64_t a = 0, b = 0;
  EXPECT_EQ(scanArguments(Args{"2K5"}, "%I %I", {numberInto(a), numberInto(b)}), 2);
  EXPECT_EQ(a, 2 * K);
  EXPECT_EQ(b, 5);
}

TEST(ScanNumber, LeavesWhatItDoesNotTakeForTheNextNumber) {
  const struct {
    Args args;
    int stored;
    int64_t a, b;
  } cases[] = {
      {{"99999999999", "5"}, 2, INT32_MAX, 9},  // the eleventh nine is the second number
      {{"019"}, 2, 1, 9},
      {{"08"}, 2, 0, 8},
      {{"5,7"}, 1, 5, -1},
      {{"0x10", "-0x10"}, 2, 16, -16},
      {{"1 2"}, kRefused, -1, -1},  // an argument with whitespace is no number
      {{"1", " 2"}, kRefused, 1, -1},
      {{"1", "2", "3 4"}, 2, 1, 2},  // not reached: ignored like any extra argument
  };
  for (const auto& c : cases) {
    int64_t a = -1, b = -1;
    EXPECT_EQ(scanArguments(c.args, "%I %I", {numberInto(a), numberInto(b)}), c.stored) << c.args[0];
    EXPECT_EQ(a, c.a) << c.args[0];
    EXPECT_EQ(b, c.b) << c.args[0];
  }
}

TEST(ScanWords, TypedTextIsTakenWholeAndHexWordsRefuseWhitespace) {
  const struct {
    Args args;
    bool hex;
    int stored;
    const char* find;
    const char* replacement;
    int64_t repeat;
  } cases[] = {
      {{"abc", "def", "3"}, false, 3, "abc", "def", 3},
      {{"abc"}, false, 1, "abc", "", 1},
      {{"abc", "def", "x"}, false, 2, "abc", "def", 1},
      {{}, false, 0, "", "", 1},
      {{"\"a", "b\""}, false, 2, "\"a", "b\"", 1},  // quotes are ordinary characters
      {{"abc", "3"}, false, 2, "abc", "3", 1},        // a second word is the replacement even when numeric
      {{"\xff\x80", "\x01"}, false, 2, "\xff\x80", "\x01", 1},
      {{"the Program", "the\tSoftware", "2"}, false, 3, "the Program", "the\tSoftware", 2},
      {{" ", "  x "}, false, 2, " ", "  x ", 1},
      {{"ab", "cd ef"}, false, 2, "ab", "cd ef", 1},
      {{"0D0A", "0A"}, true, 2, "0D0A", "0A", 1},
      {{"0D 0A", "0A"}, true, kRefused, "", "", 1},
      {{"0D0A", "0A", "2 3"}, true, kRefused, "0D0A", "0A", 1},
  };
  for (const auto& c : cases) {
    std::string find, replacement;
    int64_t repeat = 1;
    auto into = [&](std::string& s) { return c.hex ? wordInto(s) : textInto(s); };
    EXPECT_EQ(scanArguments(c.args, "%s %s %I", {into(find), into(replacement), numberInto(repeat)}), c.stored);
    EXPECT_EQ(find, c.find);
    EXPECT_EQ(replacement, c.replacement);
    EXPECT_EQ(repeat, c.repeat);
  }
  int64_t offset = 0, repeat = 7;
  std::string s;
  EXPECT_EQ(scanArguments(Args{"10", "hello"}, "%I %s %I", {numberInto(offset), textInto(s), numberInto(repeat)}), 2);
  EXPECT_EQ(repeat, 7);
  EXPECT_EQ(scanArguments(Args{"10hello"}, "%I %s", {numberInto(offset), textInto(s)}), 2);  // as typed today
  EXPECT_EQ(s, "hello");
  std::string longWord(5000, 'q');
  EXPECT_EQ(scanArguments(Args{longWord}, "%s", {textInto(s)}), 1);
  EXPECT_EQ(s, longWord);
}

TEST(HexPairs, DecodeTwoCharactersAtATime) {
  const struct {
    const char* text;
    std::string bytes;
    bool complete;
  } cases[] = {
      {"414243", "ABC", true},
      {"4100", std::string("A\0", 2), true},
      {"4a4A", "JJ", true},
      {"414", "A\x04", true},
      {"0x41", std::string("\0A", 2), true},
      {"-1", "\xff", true},
      {"+1", "\x01", true},
      {"-F", "\xf1", true},
      {"1G", "\x01", true},
      {"0X", std::string("\0", 1), true},
      {"G1", std::string("\0", 1), false},
      {"xx41", std::string("\0A", 2), false},
      {"41-G", std::string("A\0", 2), false},
  };
  for (const auto& c : cases) {
    HexBytes h = decodeHexPairs(c.text);
    EXPECT_EQ(h.bytes, c.bytes) << c.text;
    EXPECT_EQ(h.complete, c.complete) << c.text;
  }
  EXPECT_EQ(decodeHexPairs(std::string(4000, 'f')).bytes, std::string(2000, '\xff'));
}

}  // namespace
