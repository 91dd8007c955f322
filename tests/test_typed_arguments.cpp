// Whole runs with typed mistakes, empty arguments and the largest numbers:
// each is refused with the usage text or does exactly what it says.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "e2e_support.h"
#include "front/run_frame.h"
#include "in_process.h"
#include "expected_usage.h"

namespace bytewarp::testing {
// gtest prints a Box through this PrintTo whenever a comparison of boxes fails, as the vectors of
// boxes in runCases do. It puts "warning " first only for the Warning icon, then the caption and
// the text quoted, so a wrong icon, caption or text shows in the message.
void PrintTo(const Box& b, std::ostream* os) {
  *os << (b.icon == BoxIcon::Warning ? "warning " : "") << ::testing::PrintToString(b.caption) << ": "
      << ::testing::PrintToString(b.text);
}
}  // namespace bytewarp::testing

using namespace bytewarp;
using namespace bytewarp::testing;

namespace {

using Files = std::map<std::string, std::string>;

// One whole run: the arguments, the files in the folder before it, the exit code expected, the
// single message box it must show and the folder's files after it.
struct RunCase {
  std::vector<std::string> args;
  Files before;
  int exitCode;
  // Compared as a one-element vector, so a run showing no box, or two, fails.
  Box box;      // the one message
  // Compared with map equality, so any extra file, such as a stray .new or index file, fails the
  // case just as a wrong content does.
  Files after;  // exactly the files left
};

// The box every refused case expects: the full usage text with a warning icon, always together
// with exit code 0 and the files left as they were.
Box usage() { return {"Bytewarp", kExpectedUsage, BoxIcon::Warning}; }
// The box of a run that did its work: captioned with the input's name, with the information icon;
// such runs exit with 1.
Box result(const std::string& name, const std::string& text) { return {name, text, BoxIcon::Information}; }

// EXPECT rather than ASSERT, so one failing case still lets every later case in the list run. The
// printed arguments label each failure.
void runCases(const std::vector<RunCase>& cases) {
  for (const auto& c : cases) {
    const std::string label = ::testing::PrintToString(c.args);
    InProcessRun r = runInFolder(c.args, c.before);
    EXPECT_EQ(r.exitCode, c.exitCode) << label;
    // Compares the whole list of boxes, so the count of boxes is checked as well as each one.
    EXPECT_EQ(r.boxes, std::vector<Box>{c.box}) << label;
    EXPECT_EQ(r.files, c.after) << label;
  }
}

// The last line of a success text; for example, sizeLine(10, 1) gives "\nFile size changed from 10
// to 1.".
std::string sizeLine(int64_t from, int64_t to) {
  return "\nFile size changed from " + std::to_string(from) + " to " + std::to_string(to) + ".";
}

// A thousand bytes, so that the growth cases below can reach 2^63 exactly: 1000 +
// 9223372036854774808 is 2^63, one past the largest int64.
const std::string kThousand(1000, 'k');
const Files kD{{"d", kThousand}};
const Files kT{{"t", "a foo b"}};
// What a refused /a or /b leaves: the input, and its index file empty.
// A refused replace makes no index.
Files afterRefusedReplace() { return kT; }

// The mistakes that used to pass for something else.
TEST(TypedArguments, MistakesAreRefusedAndLoseNothing) {
  // Sizes /z must refuse: fractions, exponents, separators, a trailing space, signs or a hex
  // prefix with no digits, and "09" and "08", which are bad because a leading zero reads octal
  // (see "-010" below). "9223372036854775808" and "0x8000000000000000" are both 2^63, one past the
  // int64 range. "8388608T" is 2^63 too, if T is 2^40 as G is 2^30 in "3G" below.
  std::vector<RunCase> cases;
  for (const char* size : {"1.5G", "1e6", "1,000", "09", "08", "0.5M", "12abc", "3 ", "0x", "-", "+", "",
                           "9223372036854775808", "-9223372036854775808", "8388608T", "0x8000000000000000"})
    cases.push_back({{"d", "/z", size}, kD, 0, usage(), kD});
  // Even on an empty file, where no size would be reached, a number past the range is refused.
  cases.push_back({{"e", "/z", "9223372036854775808"}, {{"e", ""}}, 0, usage(), {{"e", ""}}});
  // A file grown past 2^63 - 1 bytes.
  for (const char* growth : {"+9223372036854775807", "+9223372036854774808"})
    cases.push_back({{"d", "/z", growth}, kD, 0, usage(), kD});
  // A malformed number in each switch: trailing junk ("3000000000x"), an exponent, a fraction, an
  // octal "019", a suffix before more digits ("2K5"), a trailing space. For /x and /h the hex
  // strings fail for a 0x prefix, an odd count of digits, a non-hex digit or a space.
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"/c", "09", "3"}, {"/c", "3000000000x", "10"}, {"/r", "1", "1e3"}, {"/e", "1", "0.5K"},
           {"/d", "019", "1"}, {"/j", "1,000"}, {"/p", "2K5"}, {"/s", "a"}, {"/t", "a"}, {"/t", "4 "},
           {"/o", "1", "x", "2x"}, {"/i", "0x", "x"}, {"/x", "1", "0xDEADBEEF"}, {"/x", "1", "DEADBEE"},
           {"/h", "0", "4G"}, {"/h", "0", "4 142"}}) {
    // The input name goes first, so each list reads as input, switch, values.
    args.insert(args.begin(), "d");
    cases.push_back({args, kD, 0, usage(), kD});
  }
  // /b reads its find string as hex pairs: three digits, a non-hex digit, a 0x prefix, a single
  // digit and a trailing space are all refused, and no index file is left.
  for (const char* find : {"ABC", "0G", "0x41", "4", "41 "})
    cases.push_back({{"t", "/b", find}, kT, 0, usage(), afterRefusedReplace()});
  cases.push_back({{"t", "/b", "41", "4"}, kT, 0, usage(), afterRefusedReplace()});
  cases.push_back({{"t", "/a", "foo", "x", "3x"}, kT, 0, usage(), afterRefusedReplace()});
  runCases(cases);
}

TEST(TypedArguments, NumbersMeanWhatIsTyped) {
  const std::string ten = "ABCDEFGHIJ";
  const Files d{{"d", ten}};
  auto out = [&](std::string o) { return Files{{"d", ten}, {"d.new", o}}; };
  // "011" is octal 9, so a crop of 3 from offset 9 of ten bytes keeps only "J". Hex takes "0x" or
  // "0X": 2 bytes from offset 3 give "DE". "1k" is 1024, cut to the 8 bytes left after offset 2. A
  // 2^31-byte block longer than the file transposes none and writes nothing. Hex strings take
  // either case. "+0x1K" grows by 1024 (10 to 1034), and "-010" shortens by octal 8, from 10 to 2.
  runCases({
      {{"d", "/c", "011", "3"}, d, 1, result("d", "1 bytes cropped..." + sizeLine(10, 1)), out("J")},
      {{"d", "/c", "0x3", "0X2"}, d, 1, result("d", "2 bytes cropped..." + sizeLine(10, 2)), out("DE")},
      {{"d", "/c", "+2", "1k"}, d, 1, result("d", "8 bytes cropped..." + sizeLine(10, 8)), out("CDEFGHIJ")},
      {{"d", "/p", "0x80000000"}, d, 1, result("d", "0 blocks of 2147483648 bytes transposed..." + sizeLine(10, 0)),
       out("")},
      {{"d", "/p", "-0"}, {{"d", "\x01"}}, 1, result("d", "Bits transposed..." + sizeLine(1, 1)),
       {{"d", "\x01"}, {"d.new", "\x80"}}},
      {{"d", "/x", "1", "DEADbeef"}, d, 1, result("d", "4 bytes inserted..." + sizeLine(10, 14)),
       out("A\xDE\xAD\xBE\xEF" "BCDEFGHIJ")},
      {{"d", "/z", "-0"}, d, 1, result("d", "File size changed from 10 to 10."), d},
      {{"d", "/z", "-0x0"}, d, 1, result("d", "File size changed from 10 to 10."), d},
      {{"d", "/z", "+4"}, d, 1, result("d", "File size changed from 10 to 14."), {{"d", ten + std::string(4, '\0')}}},
      {{"d", "/z", "+0"}, d, 1, result("d", "File size changed from 10 to 10."), d},
      {{"d", "/z", "+0x1K"}, d, 1, result("d", "File size changed from 10 to 1034."),
       {{"d", ten + std::string(1024, '\0')}}},
      {{"d", "/z", "-010"}, d, 1, result("d", "File size changed from 10 to 2."), {{"d", "AB"}}},
  });
}

TEST(TypedArguments, EmptyArgumentsKeepTheirPlaces) {
  // The index record of the one change in "a foo b", where "foo" starts at offset 2.
  const std::string record = "\r\n#     1:       2 =        2";
  // Deleting "foo" leaves "a  b": 7 bytes down to 4.
  const Files deleted{{"t", "a foo b"}, {"t.new", "a  b"}, {"t_index.txt", record}};
  const Box deletedBox = result("t", "1 changes made..." + sizeLine(7, 4));
  // With /w the result replaces t itself, so no t.new is left. A count after an empty replacement
  // is still read as the count, and arguments past the last one a switch reads are ignored. /s
  // with no width uses 8: "\tx" becomes eight blanks and x, 2 bytes to 9. With "o", "x" and count
  // 2, each of the two o's at offsets 3 and 4 becomes "xx", 7 bytes to 9.
  std::vector<RunCase> cases = {
      // Before the switch and around /w they count for nothing.
      {{"t", "", "/a", "foo"}, kT, 1, deletedBox, deleted},
      {{"t", "", "/w", "", "/a", "foo"}, kT, 1, deletedBox, {{"t", "a  b"}, {"t_index.txt", record}}},
      // Where a string is read, one is the empty string: no second value moves up.
      {{"t", "/a", "foo", "", "3"}, kT, 1, deletedBox, deleted},
      {{"t", "/a", "foo", ""}, kT, 1, deletedBox, deleted},
      {{"t", "/b", "666F6F", "", "2"}, kT, 1, deletedBox, deleted},
      {{"t", "/a", "o", "x", "2", "", "junk"}, kT, 1, result("t", "2 changes made..." + sizeLine(7, 9)),
       {{"t", "a foo b"},
        {"t.new", "a fxxxx b"},
        {"t_index.txt", "\r\n#     1:       3 =        3\r\n#     2:       4 =        4"}}},
      {{"t", "/c", "2", "3", "", "junk"}, kT, 1, result("t", "3 bytes cropped..." + sizeLine(7, 3)),
       {{"t", "a foo b"}, {"t.new", "foo"}}},
      {{"t", "/m", "", "x"}, {{"t", "\x0F"}}, 1, result("t", "File complemented..." + sizeLine(1, 1)),
       {{"t", "\x0F"}, {"t.new", "\xF0"}}},
      {{"t", "/s"}, {{"t", "\tx"}}, 1, result("t", "1 tabs converted..." + sizeLine(2, 9)),
       {{"t", "\tx"}, {"t.new", "        x"}}},
  };
  // A find string or an inserted string that is empty is none.
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"/a", ""}, {"/a", "", "admin"}, {"/a", "", "x", "2"}, {"/b", ""}, {"/b", "", "41"}})
    args.insert(args.begin(), "t"), cases.push_back({args, kT, 0, usage(), afterRefusedReplace()});
  // So is an empty argument where a number is read.
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"/o", "1", ""}, {"/x", "1", ""}, {"/i", "1", ""}, {"/h", "1", ""}, {"/o", "1", "", "2"},
           {"/o", "", "x"}, {"/o", "1", "x", ""}, {"/x", "1", "41", ""}, {"/i", "", "x"}, {"/h", "1", "41", ""},
           {"/c", "", "1"}, {"/c", "1", ""}, {"/r", "1", ""}, {"/e", "", "2"}, {"/e", "1", ""}, {"/d", "1", ""},
           {"/d", "", "1"}, {"/j", ""}, {"/z", ""}, {"/p", ""}, {"/t", ""}, {"/s", ""}, {"/s", "", "4"}})
    args.insert(args.begin(), "t"), cases.push_back({args, kT, 0, usage(), kT});
  // An empty count is refused, like any empty number.
  cases.push_back({{"t", "/a", "foo", "x", ""}, kT, 0, usage(), afterRefusedReplace()});
  runCases(cases);
}

// The largest values every switch takes: sums and products of them stay at
// 2^63 - 1 and never wrap round into small or negative ones.
TEST(TypedArguments, LargestValuesNeverWrap) {
  // min is -(2^63 - 1), not the smallest int64, so both ends have the same size.
  const std::string max = "9223372036854775807", min = "-9223372036854775807";
  const Files ab{{"d", "AB"}};
  auto out = [](std::string o) { return Files{{"d", "AB"}, {"d.new", o}}; };
  const Files lines{{"d", "abc\nde"}};
  // Counts and offsets at the largest value are cut to what the input holds. /d from column 1 to
  // max deletes the rest of each line, "abc\nde" to "a\nd". /o at max or at min both give "ABx".
  // /r from 1 to max leaves "A", and /j max makes a single chunk. /p max finds no whole block, so
  // its output is empty. Any number of empty copies of "A" only deletes it.
  runCases({
      {{"d", "/d", "1", max}, lines, 1, result("d", "2 deletions made..." + sizeLine(6, 3)),
       {{"d", "abc\nde"}, {"d.new", "a\nd"}}},
      {{"d", "/d", max, max}, lines, 1, result("d", "0 deletions made..." + sizeLine(6, 6)),
       {{"d", "abc\nde"}, {"d.new", "abc\nde"}}},
      {{"d", "/i", max, "x", max}, lines, 1, result("d", "0 insertions made..." + sizeLine(6, 6)),
       {{"d", "abc\nde"}, {"d.new", "abc\nde"}}},
      {{"d", "/o", max, "x"}, ab, 1, result("d", "1 bytes inserted..." + sizeLine(2, 3)), out("ABx")},
      {{"d", "/o", min, "x"}, ab, 1, result("d", "1 bytes inserted..." + sizeLine(2, 3)), out("ABx")},
      {{"d", "/o", "1", "x", "0"}, ab, 1, result("d", "0 bytes inserted..." + sizeLine(2, 2)), out("AB")},
      {{"d", "/c", min, max}, ab, 1, result("d", "2 bytes cropped..." + sizeLine(2, 2)), out("AB")},
      {{"d", "/c", max, max}, ab, 1, result("d", "0 bytes cropped..." + sizeLine(2, 0)), out("")},
      {{"d", "/r", "1", max}, ab, 1, result("d", "1 bytes removed..." + sizeLine(2, 1)), out("A")},
      {{"d", "/r", max, max}, ab, 1, result("d", "0 bytes removed..." + sizeLine(2, 2)), out("AB")},
      {{"d", "/e", max, max}, ab, 1, result("d", "2 bytes extracted..." + sizeLine(2, 2)), out("AB")},
      {{"d", "/e", min, max}, ab, 1, result("d", "2 bytes extracted..." + sizeLine(2, 2)), out("AB")},
      {{"d", "/e", min, "2"}, ab, 1, result("d", "2 bytes extracted..." + sizeLine(2, 2)), out("AB")},
      {{"d", "/j", max}, ab, 1, result("d", "File splitted to 1 chunks of " + max + " bytes..."),
       {{"d", "AB"}, {"d.001", "AB"}}},
      {{"d", "/p", max}, ab, 1, result("d", "0 blocks of " + max + " bytes transposed..." + sizeLine(2, 0)), out("")},
      {{"d", "/t", max}, {{"d", "a  b"}}, 1, result("d", "0 tabs converted..." + sizeLine(4, 4)),
       {{"d", "a  b"}, {"d.new", "a  b"}}},
      // Any number of copies of nothing is nothing, at once.
      {{"d", "/a", "A", "", max}, ab, 1, result("d", "1 changes made..." + sizeLine(2, 1)),
       {{"d", "AB"}, {"d.new", "B"}, {"d_index.txt", "\r\n#     1:       0 =        0"}}},
  });
  // The most chunks, a file shortened by more than it holds and one grown
  // to 2^63 - 1 bytes: a warning that says so, and nothing changed.
  for (const auto& [args, says] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"d", "/j", min}, "Invalid length"},
           {{"d", "/z", min}, "Error Changing File Size"},
           {{"d", "/z", "+9223372036854775805"}, "Error Changing File Size"}}) {
    // The caption and the text are joined before the search, so the words may stand in either one.
    // A 2-byte file grown by 9223372036854775805 reaches exactly 2^63 - 1 bytes and is still
    // refused.
    InProcessRun r = runInFolder(args, ab);
    EXPECT_EQ(r.exitCode, 0) << args[1];
    ASSERT_EQ(r.boxes.size(), 1u) << args[1];
    EXPECT_EQ(r.boxes[0].icon, BoxIcon::Warning) << args[1];
    EXPECT_NE((r.boxes[0].caption + r.boxes[0].text).find(says), std::string::npos) << args[1];
    EXPECT_EQ(r.files, ab) << args[1];
  }
}

// Copies whose length passes 2^63 - 1 bytes have none: the command is
// refused, as a number past 2^63 - 1 is, and nothing is written.
TEST(TypedArguments, CopiesLongerThanSixtyThreeBitsAreRefused) {
  // 2^62. Each case's copies times the string's length passes 2^63 - 1: 4 · 2^62 = 2^64, 3 ·
  // 3074457345618258603 = 2^63 + 1, and 2 · 2^62 = 2^63.
  const std::string twoTo62 = "4611686018427387904", max = "9223372036854775807";
  std::vector<RunCase> cases;
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"/i", "0", "abcd", twoTo62},  // 4 * 2^62 wrapped round to nothing
           {"/i", "0", "xyz", "3074457345618258603"}, {"/h", "1", "4142", twoTo62}, {"/a", "foo", "xy", twoTo62},
           {"/b", "666F6F", "7879", max}, {"/o", "0", "xy", twoTo62}, {"/x", "-2", "414243", max},
           {"/o", "1", "x", "8388608T"}}) {
    args.insert(args.begin(), "t");
    // The input stays as it was, and no index or .new file is left.
    cases.push_back({args, kT, 0, usage(), kT});
  }
  runCases(cases);
}

// 2^62 copies ask for more room than any disk has: the run fails for lack
// of it, as any full disk fails a run, and leaves the input as it was. So
// do copies just short of 2^63 bytes.
TEST(TypedArguments, AHugeRepeatRunsOutOfRoom) {
  Sandbox box;
  // A file system of 64 KiB, so any huge output fills it at once.
  SmallMount small(box, "small", 64 << 10);
  if (!small.mounted()) GTEST_SKIP() << small.error();
  // half is 2^62 - 1: two bytes times it is 2^63 - 2, just inside the range. So are 3 ·
  // 3074457345618258602 and one byte times 2^63 - 1, so each of these runs is accepted and then
  // fails for lack of room.
  const std::string copies = "4611686018427387904", half = "4611686018427387903";
  const std::vector<std::string> runs[] = {
      {"/a", "foo", "x", copies},   {"/b", "666F6F", "7879", half},         {"/o", "0", "x", copies},
      {"/x", "-2", "41", copies},   {"/i", "0", "xyz", "3074457345618258602"}, {"/h", "1", "4142", half},
      {"/i", "0", "x", "9223372036854775807"},
  };
  for (std::vector<std::string> args : runs) {
    // Written again before every run, so each starts from the same input.
    box.write("small/t", "a foo b\nline");
    args.insert(args.begin(), "small/t");
    RunOutput o = box.run(args);
    EXPECT_EQ(o.exitCode, 0) << args[1];
    EXPECT_EQ(o.out, "") << args[1];
    // rfind with position 0 tests whether stderr starts with the text.
    EXPECT_EQ(o.err.rfind("I/O Error\n", 0), 0u) << o.err;
    EXPECT_NE(o.err.find("No space left on device\n"), std::string::npos) << o.err;
    // Only t is left: whatever output had been written is gone.
    EXPECT_EQ(Sandbox::namesIn(box.path("small")), std::vector<std::string>{"t"}) << args[1];
    EXPECT_EQ(box.read("small/t"), "a foo b\nline") << args[1];
  }
}

// Sizes and offsets past 32 bits, on a sparse file of 3.9 GB with ten bytes
// written at 3,000,000,000.
TEST(TypedArguments, SizesPastThirtyTwoBitsAreExact) {
  Sandbox box;
  const int64_t size = 3900000000;
  const std::string path = box.path("big");
  // No O_TRUNC: ftruncate alone sets the length, leaving a hole when growing and dropping the tail
  // when shrinking.
  auto resetTo = [&](int64_t length) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, length), 0);
    ::close(fd);
  };
  auto sizeNow = [&] {
    struct stat st {};
    ::stat(path.c_str(), &st);
    // If stat fails, st stays zeroed and this gives 0.
    return static_cast<int64_t>(st.st_size);
  };
  resetTo(size);
  {
    int fd = ::open(path.c_str(), O_WRONLY);
    // Offset 3000000000 is past 2^31, and the file size of 3900000000 is too.
    ASSERT_EQ(::pwrite(fd, "0123456789", 10, 3000000000), 10);
    ::close(fd);
  }
  // Cropping 10 bytes at that offset must give back exactly the ten digits written there.
  RunOutput crop = box.run({"big", "/c", "3000000000", "10"});
  EXPECT_EQ(crop.exitCode, 1);
  EXPECT_EQ(crop.out, infoBox("big", "10 bytes cropped..." + sizeLine(size, 10)));
  EXPECT_EQ(box.read("big.new"), "0123456789");
  ::unlink(box.path("big.new").c_str());

  // "-0" shortens by nothing: the file keeps its length and its times.
  struct timeval old[2] = {{1000000000, 0}, {1000000000, 0}};
  // A fixed time, set so the check below can show that "-0" leaves the file's mtime untouched.
  ASSERT_EQ(::utimes(path.c_str(), old), 0);
  RunOutput none = box.run({"big", "/z", "-0"});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_EQ(none.out, infoBox("big", "File size changed from 3900000000 to 3900000000."));
  struct stat st {};
  ::stat(path.c_str(), &st);
  EXPECT_EQ(st.st_mtime, 1000000000);

  // Plain numbers set the size outright, some past 2^32. "-3000000000" shortens 3900000000 to
  // 900000000, and "3G" is 3 · 2^30 = 3221225472.
  const struct {
    const char* size;
    int64_t from, to;
  } changes[] = {
      {"3000000000", size, 3000000000}, {"4000000000", size, 4000000000}, {"5000000000", size, 5000000000},
      {"99999999999", size, 99999999999}, {"-3000000000", size, 900000000}, {"3G", size, 3221225472},
  };
  for (const auto& c : changes) {
    // Each change alters the file, so its length is set back before the next one.
    resetTo(c.from);
    RunOutput o = box.run({"big", "/z", c.size});
    EXPECT_EQ(o.exitCode, 1) << c.size;
    EXPECT_EQ(o.out, infoBox("big", "File size changed from " + std::to_string(c.from) + " to " +
                                        std::to_string(c.to) + ".")) << c.size;
    EXPECT_EQ(sizeNow(), c.to) << c.size;
  }
  // /z writes no side file, and big.new was removed above, so only big is left.
  EXPECT_EQ(box.names(), std::vector<std::string>{"big"});
}

}  // namespace
