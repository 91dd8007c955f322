// The built tool run end to end: exit code, both output streams and every
// file left in the folder.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli_cases.h"

using namespace bytewarp::testing;

namespace {

// Builds the line that follows a result in an info box, line feed first; sizeLine(6, 2) gives
// "File size changed from 6 to 2.".
std::string sizeLine(long from, long to) {
  return "\nFile size changed from " + std::to_string(from) + " to " + std::to_string(to) + ".";
}

// Complementing every bit of these three bytes gives ED CB A9.
const std::string kData = "\x12\x34\x56";

// Each case lists a label, the files before, the arguments, the exit code, what standard output
// and standard error must say, and the files after. Every malformed line here prints the usage on
// standard error, exits 0 and leaves the files as they were. A missing input is reported ahead of
// the unknown switch, and a tab inside one argument does not split it.
TEST(CommandLine, UsageAndItsExits) {
  const std::string usage = usageBox();
  const Files data{{"data.bin", kData}};
  runCases({
      {"empty line", data, {}, 0, "", usage, data},
      {"blanks only", data, {" ", "\t"}, 0, "", usage, data},
      {"name alone", data, {"data.bin"}, 0, "", usage, data},
      {"no slash", data, {"data.bin", "m"}, 0, "", usage, data},
      {"slash alone", data, {"data.bin", "/"}, 0, "", usage, data},
      {"w alone", data, {"data.bin", "/w"}, 0, "", usage, data},
      {"upper W opens then refuses", data, {"data.bin", "/W"}, 0, "", usage, data},
      {"second w is a letter", data, {"data.bin", "/w", "/w"}, 0, "", usage, data},
      {"unknown letter", data, {"data.bin", "/q", "1"}, 0, "", usage, data},
      {"tab does not separate", data, {"data.bin\t/m"}, 0, "", usage, data},
      {"unknown letter keeps an earlier result", {{"data.bin", kData}, {"data.bin.new", "old"}}, {"data.bin", "/q"},
       0, "", usage, {{"data.bin", kData}, {"data.bin.new", "old"}}},
      {"missing input beats usage", {}, {"data.bin", "/q"}, 0, "",
       "Error Opening Input File\ndata.bin: No such file or directory\n",
       {}},
      {"z without argument", data, {"data.bin", "/z"}, 0, "", usage, data},
      {"z with one blank", data, {"data.bin", "/z "}, 0, "", usage, data},
      {"c with tab in token", data, {"data.bin", "/c\t0", "10"}, 0, "", usage, data},
      {"N is no swap", data, {"/N", "data.bin", "/m"}, 0, "", usage, data},
      {"a quote is part of the name", data, {"\"data.bin", "/m"}, 0, "",
       "Error Opening Input File\n\"data.bin: No such file or directory\n", data},
      {"empty name", data, {"", "/m"}, 0, "", usage, data},
  });
}

// A name as find -exec hands it over is never read again: here it holds a
// quote, blanks and what would be switches, and a file "a" stands beside it.
TEST(CommandLine, NamesAreTakenWhole) {
  // The two folders make the name a real path: "./a\" /w /z 0 b" is the file "z 0 b" inside "a\"
  // /w ", which is inside "a\" ". Split at its blanks, the name would hold the switches /w and /z.
  Sandbox box;
  box.write("a", "keep");
  ASSERT_EQ(::mkdir(box.path("a\" ").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(box.path("a\" /w ").c_str(), 0755), 0);
  const std::string name = "./a\" /w /z 0 b";
  box.write(name, "\x01");
  RunOutput o = box.run({name, "/m"});
  // Exit code 1 means the command did its work; refusals and failures here exit 0.
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.out, infoBox(name, "File complemented..." + sizeLine(1, 1)));
  EXPECT_EQ(box.read(name + ".new"), "\xFE");
  // The neighbour "a" is untouched, so no part of the name was taken as a file of its own.
  EXPECT_EQ(box.read("a"), "keep");
  box.write("/nfs", "\x0F");
  // An absolute path is an input name like any other; 0F complemented is F0.
  RunOutput slash = box.run({box.path("/nfs"), "/m"});  // an absolute path beginning with /n
  EXPECT_EQ(slash.exitCode, 1);
  EXPECT_EQ(box.read("/nfs.new"), "\xF0");
}

// Help and version go to standard output with exit 0 and nothing on standard error; the version
// text comes from the BYTEWARP_VERSION macro.
TEST(CommandLine, HelpGoesToStandardOutput) {
  Sandbox box;
  RunOutput help = box.run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.substr(0, 16), "Usage: bytewarp ");
  EXPECT_EQ(help.err, "");
  RunOutput version = box.run({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "bytewarp " BYTEWARP_VERSION "\n");
}

// A help or version that standard output cannot take is an error: a full
// device fails the write.
TEST(CommandLine, HelpThatCannotBeWrittenIsAnError) {
  // -h is help too. The write error is reported in every case, and --posix-exit, before or after
  // the other option, makes the exit code 1.
  const struct {
    const char* options;
    int exitCode;
  } cases[] = {{"--help", 0}, {"--version", 0}, {"-h --posix-exit", 1}, {"--posix-exit --version", 1}};
  for (const auto& c : cases) {
    // The order matters. 2>&1 first joins standard error to the pipe, then >/dev/full sends only
    // standard output to the device whose writes fail with ENOSPC. The echo adds the tool's exit
    // code to the text the pipe reads.
    const std::string command =
        std::string("'" BYTEWARP_BINARY "' ") + c.options + " 2>&1 >/dev/full; echo \"exit $?\"";
    FILE* shell = ::popen(command.c_str(), "r");
    ASSERT_NE(shell, nullptr);
    std::string said;
    char buf[256];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, shell)) > 0;) said.append(buf, n);
    // pclose gives the shell's status, which is the echo's, so the tool's own code is checked in
    // the text instead.
    ASSERT_EQ(::pclose(shell), 0);
    EXPECT_EQ(said, "bytewarp: write error: No space left on device\nexit " + std::to_string(c.exitCode) + "\n")
        << c.options;
  }
}

// With no arguments, a reason line comes first, then the usage text beginning "Bytewarp\n"; those
// 9 characters are part of the cut.
TEST(CommandLine, UsageTextIsExact) {
  Sandbox box;
  const std::string reason = "bytewarp: a file name is needed\n";
  std::string err = box.run({}).err;
  ASSERT_EQ(err.substr(0, reason.size() + 9), reason + "Bytewarp\n");
  std::string text = err.substr(reason.size() + 9);
  // After that header, the usage text has 32 line feeds and ends with an empty line; each listed
  // fragment must occur in it.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 32);
  EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
  for (const char* line : {"Command Line  Bytewarp\n\nBytewarp.exe  file_name  [/w]  switch\n\n",
                           "\n\t/a  find  [replace  repeat]\t-->  ASCII replace\n",
                           "\n\t/j  length  \t\t-->  Split file\n", "\n\t/p  -1\t\t\t-->  Transpose bytes per file\n",
                           "\n\t/m  \t\t\t-->  2's complement\n", "\n\t/z  size\t\t\t-->  Change file size\n\n",
                           "\n\t/w  overwrites the original file.\n\n",
                           "\nBytewarp.exe  /n  file1  file2\t\t--> Swap file names\n\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST(RunFrame, BitRewritesReportThroughTheFrame) {
  const Files data{{"data.bin", kData}};
  // with() keeps the input and adds its .new output, where results go unless /w is given.
  auto with = [](std::string out) { return Files{{"data.bin", "\x12\x34\x56"}, {"data.bin.new", out}}; };
  // A surplus argument such as "junk" is named in a note on standard error, and the run still
  // succeeds. /write works as /w, writing the result over the input. An older, longer .new is
  // replaced whole.
  runCases({
      {"complement", data, {"data.bin", "/m"}, 1, infoBox("data.bin", "File complemented..." + sizeLine(3, 3)), "",
       with("\xED\xCB\xA9")},
      {"upper", data, {"data.bin", "/u"}, 1, infoBox("data.bin", "Upper nipples extracted..." + sizeLine(3, 1)), "",
       with("\x13")},
      {"lower", data, {"data.bin", "/l", "junk"}, 1, infoBox("data.bin", "Lower nipples extracted..." + sizeLine(3, 1)),
       "bytewarp: ignored argument 'junk'\n", with("\x24")},
      {"odd", data, {"data.bin", "/-"}, 1, infoBox("data.bin", "Odd bits extracted..." + sizeLine(3, 1)), "",
       with("\x46")},
      {"even", data, {"data.bin", "/+"}, 1, infoBox("data.bin", "Even bits extracted..." + sizeLine(3, 1)), "",
       with("\x14")},
      {"slash-word switch", data, {"data.bin", "/write", "/m"}, 1,
       infoBox("data.bin", "File complemented..." + sizeLine(3, 3)), "", {{"data.bin", "\xED\xCB\xA9"}}},
      {"overwrite", data, {"data.bin", "/w", "/m"}, 1, infoBox("data.bin", "File complemented..." + sizeLine(3, 3)),
       "", {{"data.bin", "\xED\xCB\xA9"}}},
      {"empty input", {{"e", ""}}, {"e", "/m"}, 1, infoBox("e", "File complemented..." + sizeLine(0, 0)), "",
       {{"e", ""}, {"e.new", ""}}},
      {"existing output is replaced", {{"data.bin", kData}, {"data.bin.new", "older and longer"}}, {"data.bin", "/m"},
       1, infoBox("data.bin", "File complemented..." + sizeLine(3, 3)), "", with("\xED\xCB\xA9")},
      {"quoted name with blank", {{"my data.bin", "\x01"}}, {"my data.bin", "/m"}, 1,
       infoBox("my data.bin", "File complemented..." + sizeLine(1, 1)), "",
       {{"my data.bin", "\x01"}, {"my data.bin.new", "\xFE"}}},
  });
}

// A failed open reports a title line, then the name and the system's reason, exits 0 and makes no
// output file.
TEST(RunFrame, FailuresLoseNothing) {
  Sandbox box;
  box.write("data.bin", kData);
  // A directory as input.
  ::mkdir(box.path("folder").c_str(), 0755);
  RunOutput dir = box.run({"folder", "/m"});
  EXPECT_EQ(dir.exitCode, 0);
  EXPECT_EQ(dir.err, "Error Opening Input File\nfolder: Is a directory\n");
  EXPECT_FALSE(box.exists("folder.new"));
  // A missing folder.
  RunOutput folder = box.run({"nowhere/data.bin", "/m"});
  EXPECT_EQ(folder.err, "Error Opening Input File\nnowhere/data.bin: No such file or directory\n");
}

// /w with /p -1 reverses the whole file in place; the file must keep mode 0741, and no other file
// may remain.
TEST(RunFrame, OverwriteKeepsThePermissionBits) {
  Sandbox box;
  box.write("script", "ab");
  ::chmod(box.path("script").c_str(), 0741);
  ASSERT_EQ(box.run({"script", "/w", "/p", "-1"}).exitCode, 1);
  struct stat st {};
  ::stat(box.path("script").c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0741u);
  EXPECT_EQ(box.read("script"), "ba");
  EXPECT_EQ(box.names(), std::vector<std::string>{"script"});
}

// /z works on the file itself, with no .new. A plain number sets the size, "-" shrinks by it and
// "+" grows by it, and new bytes are zeros. So "+0" leaves 100 bytes while "0" empties the file,
// and 0x64 is 100. "-101" would go below zero, so it fails with EINVAL, exits 0 and leaves the
// file unchanged.
TEST(ChangeFileSize, CutsOrExtendsInPlace) {
  const std::string hundred(100, 'x');
  const Files data{{"f", hundred}};
  // The size message is the whole text of these boxes, so no sizeLine follows it.
  auto changed = [](long from, long to) { return infoBox("f", "File size changed from " + std::to_string(from) + " to " + std::to_string(to) + "."); };
  runCases({
      {"grow", data, {"f", "/z", "150"}, 1, changed(100, 150), "", {{"f", hundred + std::string(50, '\0')}}},
      {"cut", data, {"f", "/z", "40"}, 1, changed(100, 40), "", {{"f", std::string(40, 'x')}}},
      {"shorten", data, {"f", "/z", "-30"}, 1, changed(100, 70), "", {{"f", std::string(70, 'x')}}},
      {"grow by", data, {"f", "/z", "+50"}, 1, changed(100, 150), "", {{"f", hundred + std::string(50, '\0')}}},
      {"grow by nothing", data, {"f", "/z", "+0"}, 1, changed(100, 100), "", data},
      {"empty", data, {"f", "/z", "0"}, 1, changed(100, 0), "", {{"f", ""}}},
      {"same", data, {"f", "/z", "0x64"}, 1, changed(100, 100), "", data},
      {"all of it", data, {"f", "/z", "-100"}, 1, changed(100, 0), "", {{"f", ""}}},
      {"too far", data, {"f", "/z", "-101"}, 0, "", "Error Changing File Size\nf: Invalid argument\n", data},
      {"lone sign", data, {"f", "/z", "-"}, 0, "", usageBox(), data},
      {"blanks", data, {"f", "/z", " ", " "}, 0, "", usageBox(), data},
      {"overwrite changes nothing more", {{"f", hundred}, {"f.new", "old"}}, {"f", "/w", "/z", "10"}, 1, changed(100, 10),
       "", {{"f", std::string(10, 'x')}, {"f.new", "old"}}},
  });
}

TEST(Search, ReplaceAndInsert) {
  const Files abc{{"t", "XAB-AB"}};
  auto left = [](std::string out, std::string index) { return Files{{"t", "XAB-AB"}, {"t.new", out}, {"t_index.txt", index}}; };
  // /a finds typed text and /b finds hex. Each writes t.new and t_index.txt, with one CRLF record
  // per match: the matches of "AB" in "XAB-AB" sit at offsets 1 and 4, counted from zero.
  const std::string twoRecords = "\r\n#     1:       1 =        1\r\n#     2:       4 =        4";
  // With "xy" repeated twice, each match becomes "xyxy", so the file goes from 6 to 6 - 2*2 + 2*4
  // = 10 bytes. A repeat of 0 is refused here, though the scanner accepts it. The periodic insert
  // with -4 puts 2B2B twice, "++++", after byte 4 and again at the end: 8 bytes in all.
  runCases({
      {"delete", abc, {"t", "/a", "AB"}, 1, infoBox("t", "2 changes made..." + sizeLine(6, 2)), "", left("X-", twoRecords)},
      {"replace repeat", abc, {"t", "/a", "AB", "xy", "2"}, 1, infoBox("t", "2 changes made..." + sizeLine(6, 10)), "",
       left("Xxyxy-xyxy", twoRecords)},
      {"hex", abc, {"t", "/b", "4142", "00"}, 1, infoBox("t", "2 changes made..." + sizeLine(6, 4)), "",
       left(std::string("X\0-\0", 4), twoRecords)},
      {"repeat 0 refused", abc, {"t", "/a", "AB", "x", "0"}, 0, "", usageBox(), abc},
      {"no find", abc, {"t", "/a"}, 0, "", usageBox(), abc},
      {"bad hex pair", abc, {"t", "/b", "G1"}, 0, "", usageBox(), abc},
      {"insert", abc, {"t", "/o", "2", "#"}, 1, infoBox("t", "1 bytes inserted..." + sizeLine(6, 7)), "",
       {{"t", "XAB-AB"}, {"t.new", "XA#B-AB"}}},
      {"insert periodic hex", abc, {"t", "/x", "-4", "2B2B", "2"}, 1, infoBox("t", "8 bytes inserted..." + sizeLine(6, 14)),
       "", {{"t", "XAB-AB"}, {"t.new", "XAB-++++AB++++"}}},
      {"insert needs a string", abc, {"t", "/o", "2"}, 0, "", usageBox(), abc},
  });
  Sandbox box;
  box.write("t", "ab");
  ::mkdir(box.path("t_index.txt").c_str(), 0755);
  // With a folder holding the index name, the run fails with exit 0 and no t.new is left.
  RunOutput o = box.run({"t", "/a", "a"});
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_EQ(o.err, "Error Opening Index File\nt_index.txt: Is a directory\n");
  EXPECT_FALSE(box.exists("t.new"));
}

// Hex as hex dumps print it: each row is run as typed and with the blanks
// taken out, and both runs must leave the same files and say the same.
TEST(Search, HexWithAndWithoutBlanksGiveTheSame) {
  const Files crlf{{"t", "a\r\nb\r\n"}};
  const struct {
    std::vector<std::string> spaced, joined;
  } rows[] = {
      {{"t", "/b", "0D 0A", "0A"}, {"t", "/b", "0D0A", "0A"}},
      {{"t", "/b", "0D\t0A", "2D  2D", "2"}, {"t", "/b", "0D0A", "2D2D", "2"}},
      {{"t", "/w", "/b", "61 0D 0A", "41"}, {"t", "/w", "/b", "610D0A", "41"}},
      {{"t", "/x", "1", "DE AD BE EF"}, {"t", "/x", "1", "DEADBEEF"}},
      {{"t", "/x", "-2", "2B 2B", "2"}, {"t", "/x", "-2", "2B2B", "2"}},
      {{"t", "/h", "0", "3E 20"}, {"t", "/h", "0", "3E20"}},
      {{"t", "/b", "0D ?? 62", "?? 0A"}, {"t", "/b", "0D0A62", "0D0A"}},
  };
  for (const auto& row : rows) {
    Sandbox spaced, joined;
    // The comma operator writes the same file into both folders.
    for (const auto& [n, content] : crlf) spaced.write(n, content), joined.write(n, content);
    const RunOutput a = spaced.run(row.spaced), b = joined.run(row.joined);
    const std::string label = ::testing::PrintToString(row.spaced);
    EXPECT_EQ(a.exitCode, 1) << label;
    EXPECT_EQ(a.exitCode, b.exitCode) << label;
    EXPECT_EQ(a.out, b.out) << label;
    EXPECT_EQ(a.err, b.err) << label;
    // ASSERT ends the test when the folders hold different names, so the loop below only compares
    // matching files.
    ASSERT_EQ(spaced.names(), joined.names()) << label;
    for (const auto& n : spaced.names()) EXPECT_EQ(spaced.read(n), joined.read(n)) << label << " " << n;
  }
}

TEST(Search, WildBytesInTheHexOfB) {
  const Files call{{"c", std::string("x\xE8\x01\x02\x03\x04\x90y\xE8\x05\x06\x07\x08\x91", 14)}};
  auto left = [&](std::string out, std::string index) {
    Files f = call;
    f["c.new"] = out;
    f["c_index.txt"] = index;
    return f;
  };
  const std::string one = "\r\n#     1:       1 =        1";
  runCases({
      {"any byte", call, {"c", "/b", "E8 ?? ?? ?? ?? 90", "90"}, 1,
       infoBox("c", "1 changes made..." + sizeLine(14, 9)), "",
       left(std::string("x\x90y\xE8\x05\x06\x07\x08\x91", 9), one)},
      {"copied", call, {"c", "/b", "E8 ?? ?? ?? ?? 90", "E9 ?? ?? ?? ??", "2"}, 1,
       infoBox("c", "1 changes made..." + sizeLine(14, 18)), "",
       left(std::string("x\xE9\x01\x02\x03\x04\xE9\x01\x02\x03\x04y\xE8\x05\x06\x07\x08\x91", 18), one)},
      {"both", call, {"c", "/b", "E8??????????", "??"}, 1, infoBox("c", "2 changes made..." + sizeLine(14, 4)), "",
       left("x\xE8y\xE8", one + "\r\n#     2:       8 =        8")},
      {"copied from a byte searched for", call, {"c", "/b", "90 79", "?? ??"}, 1,
       infoBox("c", "1 changes made..." + sizeLine(14, 14)), "", left(call.at("c"), "\r\n#     1:       6 =        6")},
  });
}

// Every refusal of hex text and of wild bytes: the usage text, and nothing made.
TEST(Search, HexAndWildBytesRefused) {
  const Files f{{"f", "ABC"}};
  std::vector<CliCase> cases;
  // Refused here: hex with a blank inside or around a pair or a line feed, a find made only of
  // wild bytes, and a wild replacement byte at a place past the end of the find. A single "?"
  // alone or beside a digit is refused too, as are wild bytes in the strings of /x and /h and "?"
  // as the repeat of /a.
  const std::vector<std::vector<std::string>> refused = {
      {"f", "/b", "4 1"},        {"f", "/b", " 41"},      {"f", "/b", "41 "},       {"f", "/b", "41 4"},
      {"f", "/b", "41", "4 2"},  {"f", "/b", "41\n42"},   {"f", "/x", "0", "4 1"},  {"f", "/h", "0", "41 "},
      {"f", "/b", "??"},         {"f", "/b", "?? ??"},    {"f", "/b", "41", "?? ??"}, {"f", "/b", "41 ??", "?? ?? ??"},
      {"f", "/b", "?"},          {"f", "/b", "4?"},       {"f", "/b", "41", "?"},   {"f", "/x", "0", "??"},
      {"f", "/x", "0", "41 ??"}, {"f", "/h", "0", "??"},  {"f", "/a", "A", "x", "?"},
  };
  for (const auto& args : refused) cases.push_back({"refused", f, args, 0, "", usageBox(), f});
  // "??" is no wild byte in the typed strings of /a: it is two question marks.
  cases.push_back({"typed", {{"f", "A??"}}, {"-q", "--no-index", "f", "/a", "??", "!"}, 1, "", "",
                   {{"f", "A??"}, {"f.new", "A!"}}});
  runCases(cases);
}

TEST(Extent, CropRemoveExtractSplit) {
  const std::string ten = "ABCDEFGHIJ";
  const Files data{{"d", ten}};
  auto out = [&](std::string o) { return Files{{"d", ten}, {"d.new", o}}; };
  // crop 3 4 keeps DEFG, and with /w a crop past the end empties the file. remove 8 5 removes only
  // the 2 bytes left. extract -2 4 leaves CDGH, bytes 2 and 3 of each 4-byte block. /j 3 writes 4
  // chunks, the last holding J. /j -3 asks for 3 chunks of ceil(10 / 3) = 4 bytes, and the input
  // stays even with /w. /p 3 reverses each full block of 3 and drops J. /p 0 reverses the bits, 01
  // to 80, and /p 1 swaps nibbles, 12 to 21.
  runCases({
      {"crop", data, {"d", "/c", "3", "4"}, 1, infoBox("d", "4 bytes cropped..." + sizeLine(10, 4)), "", out("DEFG")},
      {"crop overwrite past end", data, {"d", "/w", "/c", "20", "5"}, 1,
       infoBox("d", "0 bytes cropped..." + sizeLine(10, 0)), "", {{"d", ""}}},
      {"remove", data, {"d", "/r", "8", "5"}, 1, infoBox("d", "2 bytes removed..." + sizeLine(10, 8)), "",
       out("ABCDEFGH")},
      {"extract", data, {"d", "/e", "-2", "4"}, 1, infoBox("d", "4 bytes extracted..." + sizeLine(10, 4)), "",
       out("CDGH")},
      {"second number 0", data, {"d", "/c", "1", "0"}, 0, "", usageBox(), data},
      {"split", data, {"d", "/j", "3"}, 1, infoBox("d", "File splitted to 4 chunks of 3 bytes..."), "",
       {{"d", ten}, {"d.001", "ABC"}, {"d.002", "DEF"}, {"d.003", "GHI"}, {"d.004", "J"}}},
      {"split by count", data, {"d", "/w", "/j", "-3"}, 1, infoBox("d", "File splitted to 3 chunks of 4 bytes..."), "",
       {{"d", ten}, {"d.001", "ABCD"}, {"d.002", "EFGH"}, {"d.003", "IJ"}}},
      {"split past 999999", data, {"d", "/j", "-1000000"}, 0, "", "d\nInvalid length\n", data},
      {"split most negative", data, {"d", "/j", "-2147483648"}, 0, "", "d\nInvalid length\n", data},
      {"split 0", data, {"d", "/j", "0"}, 0, "", usageBox(), data},
      {"transpose", data, {"d", "/p", "3"}, 1, infoBox("d", "3 blocks of 3 bytes transposed..." + sizeLine(10, 9)), "",
       out("CBAFEDIHG")},
      {"transpose bits", {{"b", "\x01"}}, {"b", "/p", "0"}, 1, infoBox("b", "Bits transposed..." + sizeLine(1, 1)), "",
       {{"b", "\x01"}, {"b.new", "\x80"}}},
      {"swap nibbles", {{"b", "\x12"}}, {"b", "/p", "1"}, 1, infoBox("b", "Nipples swapped..." + sizeLine(1, 1)), "",
       {{"b", "\x12"}, {"b.new", "\x21"}}},
      {"transpose one byte file", {{"b", "\x80"}}, {"b", "/p", "-5"}, 1,
       infoBox("b", "1 blocks of 1 bytes transposed..." + sizeLine(1, 1)), "", {{"b", "\x80"}, {"b.new", "\x80"}}},
      {"transpose empty", {{"b", ""}}, {"b", "/p", "-1"}, 1,
       infoBox("b", "0 blocks of 0 bytes transposed..." + sizeLine(0, 0)), "", {{"b", ""}, {"b.new", ""}}},
      {"transpose word", data, {"d", "/p", "abc"}, 0, "", usageBox(), data},
  });
  Sandbox box;
  box.write("d", ten);
  ::mkdir(box.path("d.002").c_str(), 0755);
  // A folder where the second chunk would go makes the split fail with exit 0, and the error names
  // that chunk.
  RunOutput dir = box.run({"d", "/j", "4"});
  EXPECT_EQ(dir.exitCode, 0);
  EXPECT_EQ(dir.err, "Error Opening Output File\nd.002: Is a directory\n");
  EXPECT_FALSE(box.exists("d.001"));  // no chunk takes its name unless all do
}

TEST(Lines, ColumnEditsAndTabs) {
  // The text is 22 bytes: lines of 6, 2, 0 and 8 characters with CRLF between them.
  const std::string text = "abcdef\r\nxy\r\n\r\nabcdefgh";
  const Files data{{"l", text}};
  auto out = [&](std::string o) { return Files{{"l", text}, {"l.new", o}}; };
  // Columns count from zero. /d 2 3 cuts columns 2 to 4 from each line long enough, abcdef to abf:
  // two lines, 22 - 6 = 16 bytes. A huge length cuts every line longer than 1 to its first
  // character: 3 deletions, 9 bytes left. /i 2 skips xy, which is exactly 2 long, so 22 + 4 = 26.
  // /t turns "a", nine blanks, "b" into "a", a tab to column 8, two blanks to column 10, then "b".
  runCases({
      {"delete", data, {"l", "/d", "2", "3"}, 1, infoBox("l", "2 deletions made..." + sizeLine(22, 16)), "",
       out("abf\r\nxy\r\n\r\nabfgh")},
      {"delete to end huge length", data, {"l", "/d", "1", "2147483647"}, 1,
       infoBox("l", "3 deletions made..." + sizeLine(22, 9)), "", out("a\r\nx\r\n\r\na")},
      {"delete negative column", data, {"l", "/d", "-1", "2"}, 0, "", usageBox(), data},
      {"insert", data, {"l", "/i", "2", "--"}, 1, infoBox("l", "2 insertions made..." + sizeLine(22, 26)), "",
       out("ab--cdef\r\nxy\r\n\r\nab--cdefgh")},
      {"insert hex crlf", {{"l", "abc"}}, {"l", "/h", "1", "0D0A"}, 1,
       infoBox("l", "1 insertions made..." + sizeLine(3, 5)), "", {{"l", "abc"}, {"l.new", "a\r\nbc"}}},
      {"insert bad hex", data, {"l", "/h", "1", "xx"}, 0, "", usageBox(), data},
      {"tabs", {{"l", "a         b"}}, {"l", "/t"}, 1, infoBox("l", "1 tabs converted..." + sizeLine(11, 5)), "",
       {{"l", "a         b"}, {"l.new", "a\t  b"}}},
      {"tab length word refused", data, {"l", "/s", "x"}, 0, "", usageBox(), data},
      {"tab length 1", data, {"l", "/t", "1"}, 0, "", usageBox(), data},
  });
}

// A successful swap prints nothing and exits 1. An existing first name plus .new stops the swap
// with "File exists". A failure shows a box captioned Bytewarp with both names and the reason, and
// leaves the files as before.
TEST(NameSwap, ExchangesOrRestores) {
  const Files ab{{"a.txt", "A"}, {"b.txt", "B"}};
  auto failed = [](std::string one, std::string two, std::string why) {
    return infoBox("Bytewarp", "Filenames cannot be swapped :\n\n" + one + "\n" + two + "\n" + why);
  };
  const std::string missing = ": No such file or directory";
  runCases({
      {"swap", ab, {"/n", "a.txt", "b.txt"}, 1, "", "", {{"a.txt", "B"}, {"b.txt", "A"}}},
      {"glued is a name", ab, {"/na.txt", "b.txt"}, 0, "", usageBox(), ab},
      {"temporary taken", {{"a.txt", "A"}, {"b.txt", "B"}, {"a.txt.new", "N"}}, {"/n", "a.txt", "b.txt"}, 0,
       failed("a.txt", "b.txt", "a.txt.new: File exists"), "", {{"a.txt", "A"}, {"b.txt", "B"}, {"a.txt.new", "N"}}},
      {"second missing", {{"a.txt", "A"}}, {"/n", "a.txt", "b.txt"}, 0, failed("a.txt", "b.txt", "b.txt" + missing), "",
       {{"a.txt", "A"}}},
      {"itself", {{"a.txt", "A"}}, {"/n", "a.txt", "a.txt"}, 0, failed("a.txt", "a.txt", "a.txt" + missing), "",
       {{"a.txt", "A"}}},
      {"blanks in names", {{"a b.txt", "A"}, {"c d.txt", "C"}}, {"/n", "a b.txt", "c d.txt"}, 1, "", "",
       {{"a b.txt", "C"}, {"c d.txt", "A"}}},
      {"three names", ab, {"/n", "a.txt", "b.txt", "c.txt"}, 0, "", usageBox(), ab},
      {"nothing after first", ab, {"/n", "a.txt"}, 0, failed("a.txt", "", "a second name is needed"), "", ab},
      {"empty second", ab, {"/n", "a.txt", ""}, 0, failed("a.txt", "", "a second name is needed"), "", ab},
      {"first missing", {{"b.txt", "B"}}, {"/n", "nosuch", "b.txt"}, 0, failed("nosuch", "b.txt", "nosuch" + missing),
       "", {{"b.txt", "B"}}},
      {"no first name", ab, {"/n"}, 0, "", usageBox(), ab},
  });
}

}  // namespace

namespace {

// ftruncate makes a file of 5 GiB + 7 bytes without writing any data, so every byte read from it
// is zero.
TEST(LargeFiles, SparseFileBeyondFourGiBUsesSixtyFourBitSizes) {
  Sandbox box;
  const int64_t size = (int64_t{5} << 30) + 7;
  {
    int fd = ::open(box.path("big").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
  }
  // An offset of 2 GiB - 1 is passed over by positioning; the size line
  // carries the 64-bit length.
  RunOutput crop = box.run({"big", "/c", "0x7FFFFFFF", "100"});
  EXPECT_EQ(crop.exitCode, 1);
  EXPECT_EQ(crop.out, infoBox("big", "100 bytes cropped..." + sizeLine(size, 100)));
  EXPECT_EQ(box.read("big.new"), std::string(100, '\0'));
  RunOutput grown = box.run({"big", "/z", "2147483647"});
  EXPECT_EQ(grown.exitCode, 1);  // shrinks the 5 GiB file to the size typed
  EXPECT_EQ(grown.out, infoBox("big", "File size changed from " + std::to_string(size) + " to 2147483647."));
  // truncate restores the 5 GiB + 7 size, so "-3" works from it.
  ASSERT_EQ(::truncate(box.path("big").c_str(), size), 0);
  RunOutput shrink = box.run({"big", "/z", "-3"});
  EXPECT_EQ(shrink.exitCode, 1);
  EXPECT_EQ(shrink.out, infoBox("big", "File size changed from " + std::to_string(size) + " to " +
                                           std::to_string(size - 3) + "."));
  struct stat st {};
  ::stat(box.path("big").c_str(), &st);
  EXPECT_EQ(st.st_size, size - 3);
  // Sizes with a suffix reach past 2 GiB.
  RunOutput cropped = box.run({"big", "/c", "3G", "1k"});
  EXPECT_EQ(cropped.out, infoBox("big", "1024 bytes cropped..." + sizeLine(size - 3, 1024)));
  EXPECT_EQ(box.read("big.new"), std::string(1024, '\0'));
  // 3G is 3 * 2^30 = 3221225472.
  RunOutput resized = box.run({"big", "/z", "3G"});
  EXPECT_EQ(resized.out, infoBox("big", "File size changed from " + std::to_string(size - 3) + " to 3221225472."));
  // 8388608T is 2^63, past the largest magnitude, so the argument is refused as no whole number.
  RunOutput tooLarge = box.run({"big", "/z", "8388608T"});
  EXPECT_EQ(tooLarge.err, refusal("/z: '8388608T' is not a whole number"));
}

// /w /p -1 reverses the file in place and is killed after 5, 20 and 60 ms. Each time, the file
// must be either as before or fully reversed, never a mix, and no other file may remain.
TEST(Overwrite, KilledMidwayLeavesTheInputWhole) {
  Sandbox box;
  std::string data(48 << 20, '\0');
  // Varied bytes make the file differ from its reverse, so a mix of the two would show.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + (i >> 12));
  box.write("f", data);
  for (int delayMs : {5, 20, 60}) {
    // start runs the tool without waiting for it and gives its process id, which the kill below
    // uses.
    pid_t pid = box.start({"f", "/w", "/p", "-1"});
    ::usleep(static_cast<useconds_t>(delayMs * 1000));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::string now = box.read("f");
    std::string reversed(data.rbegin(), data.rend());
    EXPECT_TRUE(now == data || now == reversed) << "after " << delayMs << " ms the input is partial";
    EXPECT_EQ(box.names(), std::vector<std::string>{"f"}) << "after " << delayMs << " ms a file is left";
    data = now;  // the next round starts from what is there
  }
}

}  // namespace
