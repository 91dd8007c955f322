// A refused command says why on one line before the usage text, and the
// arguments a switch does not read are named as they are ignored.
#include <gtest/gtest.h>

#include "cli_cases.h"

using namespace bytewarp::testing;

namespace {

// Every case starts from these two files and must end with exactly them: "f" holds six bytes and
// "g" one, so a refused run that still created or changed a file shows up in the comparison below.
const Files kF{{"f", "abcdef"}, {"g", "G"}};
// This is 2^62, so two bytes of REPLACE or STRING repeated this many times make 2^63 bytes, one
// more than the largest signed 64-bit size.
const std::string kHuge = "0x4000000000000000";  // times two passes 2^63 - 1

// Every way a command is refused, each with its reason; nothing is touched.
TEST(Refusals, EachSaysWhy) {
  // args are what follows the program name; reason is the single line that refusal() is expected
  // to set before the usage text.
  const struct {
    std::vector<std::string> args;
    std::string reason;
  } cases[] = {
      // Options.
      {{"--dryrun", "f", "/m"}, "unknown option '--dryrun'"},
      {{"-x", "f", "/m"}, "unknown option '-x'"},
      {{"-qx", "f", "/m"}, "unknown option '-x'"},
      {{"--quiet", "-x", "f", "/m"}, "unknown option '-x'"},
      {{"--quiet=1", "f", "/m"}, "option '--quiet' takes no value"},
      {{"--backup=", "f", "/w", "/m"}, "--backup: the suffix is empty"},
      {{"--backup=a/b", "f", "/w", "/m"}, "--backup: the suffix 'a/b' holds a slash"},
      // The name and the switch.
      {{}, "a file name is needed"},
      {{"-q"}, "a file name is needed"},
      {{"", "/m"}, "the file name is empty"},
      {{"f"}, "a switch is needed after the name 'f'"},
      {{"f", "", ""}, "a switch is needed after the name 'f'"},
      {{"f", "m"}, "'m' is not a switch"},
      {{"f", "-q", "/m"}, "'-q' is not a switch"},
      {{"f", "g", "/m"}, "'g' is not a switch"},
      {{"f", "/"}, "'/' is not a switch"},
      {{"f", "/w"}, "a switch is needed after /w"},
      {{"f", "/w", "w"}, "'w' is not a switch"},
      {{"f", "/q"}, "'/q' is not a switch"},
      {{"f", "/quux", "1"}, "'/quux' is not a switch"},
      {{"f", "/w", "/W"}, "'/W' is not a switch"},
      // Find and replace.
      {{"f", "/a"}, "/a needs a FIND string"},
      {{"f", "/b"}, "/b needs a FIND string"},
      {{"f", "/a", ""}, "/a: the FIND string is empty"},
      {{"f", "/a", "x", "y", "0"}, "/a: REPEAT must be 1 or more"},
      {{"f", "/a", "x", "y", "/w"}, "/a: '/w' is not a whole number"},
      {{"f", "/a", "x", "yy", kHuge}, "/a: REPEAT copies of REPLACE pass 2^63 - 1 bytes"},
      {{"f", "/b", "0D0"}, "/b: '0D0' is not whole hex bytes"},
      {{"f", "/b", "0D", "0G"}, "/b: '0G' is not whole hex bytes"},
      // Insertion at an offset and per line.
      {{"f", "/o"}, "/o needs an OFFSET and a STRING"},
      {{"f", "/x", "1"}, "/x needs a STRING"},
      {{"f", "/o", "1.5", "x"}, "/o: '1.5' is not a whole number"},
      {{"f", "/o", "1", ""}, "/o: the STRING is empty"},
      {{"f", "/x", "1", "41", "-1"}, "/x: REPEAT must be 0 or more"},
      {{"f", "/o", "1", "xy", kHuge}, "/o: REPEAT copies of STRING pass 2^63 - 1 bytes"},
      {{"f", "/i"}, "/i needs a COLUMN and a STRING"},
      {{"f", "/h", "0"}, "/h needs a STRING"},
      {{"f", "/i", "0", ""}, "/i: the STRING is empty"},
      {{"f", "/i", "0", "x", "0"}, "/i: REPEAT must be 1 or more"},
      {{"f", "/i", "0", "xy", kHuge}, "/i: REPEAT copies of STRING pass 2^63 - 1 bytes"},
      {{"f", "/h", "0", "4"}, "/h: '4' is not whole hex bytes"},
      // Deletion per line and tabs.
      {{"f", "/d"}, "/d needs a COLUMN and a LENGTH"},
      {{"f", "/d", "1"}, "/d needs a LENGTH"},
      {{"f", "/d", "-1", "2"}, "/d: COLUMN must be 0 or more"},
      {{"f", "/t", "1"}, "/t: TAB_length must be 2 or more"},
      {{"f", "/s", "x"}, "/s: 'x' is not a whole number"},
      // Crop, removal, extraction, split, size, transposition.
      {{"f", "/c"}, "/c needs an OFFSET and a LENGTH"},
      {{"f", "/r", "1"}, "/r needs a LENGTH"},
      {{"f", "/c", "0", "0"}, "/c: LENGTH must be 1 or more"},
      {{"f", "/e", "1"}, "/e needs a BLOCK_SIZE"},
      {{"f", "/e", "1", "0"}, "/e: BLOCK_SIZE must be 1 or more"},
      {{"f", "/j"}, "/j needs a LENGTH"},
      {{"f", "/j", "0"}, "/j: LENGTH must not be 0"},
      {{"f", "/z"}, "/z needs a SIZE"},
      {{"f", "/z", "1.5M"}, "/z: '1.5M' is not a whole number"},
      {{"-q", "f", "/z", "1,000"}, "/z: '1,000' is not a whole number"},
      {{"f", "/z", "+9223372036854775807"}, "/z: the size would pass 2^63 - 1 bytes"},
      {{"f", "/p"}, "/p needs a BLOCK_SIZE"},
      // The name swap.
      {{"/n"}, "/n needs two file names"},
      {{"/n", ""}, "/n: the first name is empty"},
      {{"/n", "f", "g", "h"}, "/n takes two names, not 3"},
  };
  // A refusal ends with exit code 0, while completed runs elsewhere end with 1. Stdout stays empty
  // and stderr holds nothing but the refusal text.
  for (const auto& c : cases) {
    Sandbox box;
    for (const auto& [n, content] : kF) box.write(n, content);
    const RunOutput o = box.run(c.args);
    const std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(o.exitCode, 0) << label;
    EXPECT_EQ(o.out, "") << label;
    EXPECT_EQ(o.err, refusal(c.reason)) << label;
    // The snapshot covers every name in the sandbox, so an output such as f.new left behind by a
    // refused run makes it differ from kF.
    Files left;
    for (const auto& n : box.names()) left[n] = box.read(n);
    EXPECT_EQ(left, kF) << label;
  }
}

// What a switch does not read is named, one line each, and the run goes
// on: "f /m /w" makes f.new, as it always did, but no longer silently.
TEST(Refusals, IgnoredArgumentsAreNamed) {
  const Files f{{"f", "abcdef"}};
  // None of these runs uses /w, so f keeps "abcdef" and the result goes to f.new.
  auto with = [](const std::string& result) { return Files{{"f", "abcdef"}, {"f.new", result}}; };
  // The fields of each entry are label, files before, arguments, exit code, stdout, stderr and
  // files after. In "past /a", REPEAT 2 turns the single "b" into "BB", giving "aBBcdef". In "two
  // past /t", the empty argument is named as '' on a line of its own.
  runCases({
      {"/m then /w", f, {"-q", "f", "/m", "/w"}, 1, "", "bytewarp: ignored argument '/w'\n", with("\x9E\x9D\x9C\x9B\x9A\x99")},
      {"/c then /w", f, {"-q", "f", "/c", "0", "10", "/w"}, 1, "", "bytewarp: ignored argument '/w'\n", with("abcdef")},
      {"two past /t", f, {"-q", "f", "/t", "4", "x", ""}, 1, "",
       "bytewarp: ignored argument 'x'\nbytewarp: ignored argument ''\n", with("abcdef")},
      {"past /a", {{"f", "abcdef"}}, {"-q", "--no-index", "f", "/a", "b", "B", "2", "x"}, 1, "",
       "bytewarp: ignored argument 'x'\n", with("aBBcdef")},
      {"none", f, {"-q", "f", "/p", "1"}, 1, "", "", with("\x16\x26\x36\x46\x56\x66")},
  });
}

}  // namespace
