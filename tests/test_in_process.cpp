// Whole runs inside the process: raw command lines that no argument list can
// produce, injected failures of every file call, and block-size independence.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "front/help.h"
#include "front/run_frame.h"
#include "in_process.h"
#include "platform/file_ops.h"
#include "expected_usage.h"

using namespace bytewarp;
using namespace bytewarp::testing;
using fileops::Call;

namespace {

using Files = std::map<std::string, std::string>;

Box usage() { return {"Bytewarp", kExpectedUsage, BoxIcon::Warning}; }
Box swapFailed(const std::string& a, const std::string& b, const std::string& why) {
  return {"Bytewarp", "Filenames cannot be swapped :\n\n" + a + "\n" + b + "\n" + why, BoxIcon::Information};
}

// Every argument is taken as it is: names whole, whatever they hold; a
// typed string with blanks as one argument; numbers and hex text never.
TEST(ArgumentLists, NamesAndPhrasesAreTakenWhole) {
  const Files ab{{"a", "A"}, {"b", "B"}};
  const std::string tricky = "a\" -w 0 b";
  auto info = [](std::string caption, std::string text) { return Box{caption, text, BoxIcon::Information}; };
  const struct {
    std::vector<std::string> args;
    Files before;
    int exitCode;
    std::vector<Box> boxes;
    Files after;
  } cases[] = {
      {{tricky, "/m"}, {{"a", "A"}, {tricky, "\x01"}}, 1,
       {info(tricky, "File complemented...\nFile size changed from 1 to 1.")},
       {{"a", "A"}, {tricky, "\x01"}, {tricky + ".new", "\xFE"}}},
      {{"/n", "x", "\"ab"}, {{"x", "X"}, {"ab", "AB"}, {"\"ab", "Q"}}, 1, {},
       {{"x", "Q"}, {"ab", "AB"}, {"\"ab", "X"}}},
      {{"/nb", "/m"}, ab, 0, {{"Error Opening Input File", "/nb: No such file or directory\n", BoxIcon::Warning}}, ab},
      {{"--", "-a", "/m"}, {{"-a", "\x0F"}}, 1, {info("-a", "File complemented...\nFile size changed from 1 to 1.")},
       {{"-a", "\x0F"}, {"-a.new", "\xF0"}}},
      {{"a", "", "/m", ""}, ab, 1, {info("a", "File complemented...\nFile size changed from 1 to 1.")},
       {{"a", "A"}, {"b", "B"}, {"a.new", "\xBE"}}},
      {{"", "/m"}, ab, 0, {usage()}, ab},
      {{"a", "/w", "", "/m"}, ab, 1, {info("a", "File complemented...\nFile size changed from 1 to 1.")},
       {{"a", "\xBE"}, {"b", "B"}}},
      {{"a", "/crop", "0", "1"}, ab, 1, {info("a", "1 bytes cropped...\nFile size changed from 1 to 1.")},
       {{"a", "A"}, {"b", "B"}, {"a.new", "A"}}},
      {{"a", "/c 0", "1"}, ab, 0, {usage()}, ab},  // the rest of the switch element is ignored
      {{"a", "/c", "0 1"}, ab, 0, {usage()}, ab},
      {{"a", "/b", "4 142"}, ab, 0, {usage()}, ab},  // a blank inside a pair
      {{"a", "/t", "4 4"}, ab, 0, {usage()}, ab},
      {{"a", "/o", "1", "x y", "2"}, ab, 1, {info("a", "6 bytes inserted...\nFile size changed from 1 to 7.")},
       {{"a", "A"}, {"b", "B"}, {"a.new", "Ax yx y"}}},
      // The name swap: exactly "/n", then two names.
      {{"/n", "a b", "c\td"}, {{"a b", "1"}, {"c\td", "2"}}, 1, {}, {{"a b", "2"}, {"c\td", "1"}}},
      {{"/n", "a"}, ab, 0, {swapFailed("a", "", "a second name is needed")}, ab},
      {{"/n", "a", ""}, ab, 0, {swapFailed("a", "", "a second name is needed")}, ab},
      {{"/n", "a", "b", "c"}, ab, 0, {usage()}, ab},
      {{"/n"}, ab, 0, {usage()}, ab},
      {{"/n", ""}, ab, 0, {usage()}, ab},
  };
  for (const auto& c : cases) {
    InProcessRun r = runInFolder(c.args, c.before);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0] << " " << c.args.size();
    EXPECT_EQ(r.boxes, c.boxes) << c.args[0] << " " << c.args.size();
    EXPECT_EQ(r.files, c.after) << c.args[0] << " " << c.args.size();
  }
}

TEST(ArgumentLists, PhrasesAreFoundAndIndexed) {
  const std::string text = "use the Program; the Program is free";
  InProcessRun r = runInFolder({"t", "/a", "the Program", "the Software"}, {{"t", text}});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.files["t.new"], "use the Software; the Software is free");
  EXPECT_EQ(r.files["t_index.txt"], "\r\n#     1:       4 =        4\r\n#     2:      11 =       17");
  InProcessRun blanks = runInFolder({"t", "/i", "0", "\t ", "2"}, {{"t", "x\ny"}});
  EXPECT_EQ(blanks.files["t.new"], "\t \t x\n\t \t y");
}

TEST(ArgumentLists, HelpAndVersion) {
  for (const char* flag : {"--help", "-h"}) {
    InProcessRun r = runInFolder(std::vector<std::string>{flag}, {});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.boxes, (std::vector<Box>{{"", kHelpText, BoxIcon::Information}}));
  }
  InProcessRun v = runInFolder(std::vector<std::string>{"--version"}, {});
  EXPECT_EQ(v.exitCode, 0);
  ASSERT_EQ(v.boxes.size(), 1u);
  EXPECT_EQ(v.boxes[0].text, "bytewarp " BYTEWARP_VERSION "\n");
  // After the name, or after --, they are names.
  InProcessRun name = runInFolder({"--", "--help", "/m"}, {{"--help", "A"}});
  EXPECT_EQ(name.exitCode, 1);
  EXPECT_EQ(name.files["--help.new"], "\xBE");
  // Each run reads its options afresh: one run's options never reach the next.
  InProcessRun quiet = runInFolder({"-q", "--posix-exit", "a", "/m"}, {{"a", "A"}});
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_TRUE(quiet.boxes.empty());
  InProcessRun plain = runInFolder({"a", "/m"}, {{"a", "A"}});
  EXPECT_EQ(plain.exitCode, 1);
  EXPECT_EQ(plain.boxes.size(), 1u);
}

// The n-th call of a kind fails; the last box must name the failed step,
// nothing that existed may be lost, and no partial or hidden file is left.
TEST(InjectedFaults, EveryFailurePointReportsAndLosesNothing) {
  fileops::ArmedFaults faults;
  const std::string data = "ABCDEFGH";
  const struct {
    const char* name;
    const char* line;
    Call call;
    int n, err;
    const char* caption;
    const char* about;              // the file the message names
    std::vector<std::string> left;  // the names in the folder afterwards
  } cases[] = {
      {"open folder", "d /m", Call::Open, 1, ENOENT, "Error Opening Input File", "d", {"d"}},
      {"open input", "d /m", Call::Open, 3, ENOENT, "Error Opening Input File", "d", {"d"}},
      {"stat input", "d /m", Call::Stat, 1, EIO, "Error Opening Input File", "d", {"d"}},
      {"create output", "d /m", Call::Create, 1, EACCES, "Error Opening Output File", "d.new", {"d"}},
      {"inherited access list", "d /m", Call::Attributes, 1, EPERM, "Error Opening Output File", "d.new", {"d"}},
      {"read", "d /m", Call::Read, 1, EIO, "I/O Error", "d", {"d"}},
      {"write", "d /w /m", Call::Write, 1, ENOSPC, "I/O Error", "d", {"d"}},
      {"mode of NAME.new", "d /m", Call::Attributes, 4, EPERM, "I/O Error", "d", {"d"}},
      {"may not write", "d /w /m", Call::Access, 1, EACCES, "Error Opening Input File", "d", {"d"}},
      {"owner of the result", "d /w /m", Call::Attributes, 2, EPERM, "Error Opening Input File", "d", {"d"}},
      {"attributes", "d /w /m", Call::Attributes, 3, EPERM, "I/O Error", "d", {"d"}},
      {"sync", "d /w /m", Call::Sync, 1, EIO, "I/O Error", "d", {"d"}},
      {"link", "d /w /m", Call::Link, 1, EIO, "Error Renaming Output File", "d", {"d"}},
      {"close output", "d /w /m", Call::Close, 1, EIO, "Error Renaming Output File", "d", {"d"}},
      {"recheck", "d /w /m", Call::Stat, 6, ESTALE, "Error Renaming Output File", "d", {"d"}},
      {"exchange", "d /w /m", Call::Exchange, 1, EXDEV, "Error Renaming Output File", "d", {"d"}},
      {"journal sync", "--backup d /w /m", Call::Sync, 2, EIO, "Error Renaming Output File", "d", {"d"}},
      {"link NAME.new", "d /m", Call::Link, 1, EIO, "Error Renaming Output File", "d.new", {"d"}},
      {"index create", "d /a B", Call::Create, 2, EACCES, "Error Opening Index File", "d_index.txt", {"d"}},
      {"index write", "d /a B", Call::Write, 2, ENOSPC, "I/O Error", "d", {"d"}},
      {"index link", "d /a B", Call::Link, 3, EIO, "Error Renaming Output File", "d_index.txt", {"d"}},
      {"insert read", "d /w /o 2 x", Call::Read, 1, EIO, "I/O Error", "d", {"d"}},
      {"line read", "d /w /d 1 1", Call::Read, 1, EIO, "I/O Error", "d", {"d"}},
      {"tab write", "d /w /s", Call::Write, 1, ENOSPC, "I/O Error", "d", {"d"}},
      {"crop read", "d /w /c 1 3", Call::Read, 1, EIO, "I/O Error", "d", {"d"}},
      {"remove write", "d /w /r 1 3", Call::Write, 1, ENOSPC, "I/O Error", "d", {"d"}},
      {"extract read", "d /w /e 1 2", Call::Read, 1, EIO, "I/O Error", "d", {"d"}},
      {"transpose read", "d /w /p -1", Call::Read, 1, EIO, "I/O Error", "d", {"d"}},
      {"chunk create", "d /j 3", Call::Create, 3, EACCES, "Error Opening Output File", "d.003", {"d"}},
      {"chunk write", "d /j 3", Call::Write, 2, ENOSPC, "I/O Error", "d", {"d"}},
      {"chunk link", "d /j 3", Call::Link, 3, EIO, "Error Renaming Output File", "d.002", {"d"}},
      {"split read", "d /j 3", Call::Read, 1, EIO, "I/O Error", "d", {"d"}},
      {"set length", "d /z 3", Call::SetLength, 1, ENOSPC, "Error Changing File Size", "d", {"d"}},
      {"backup link", "--backup d /w /m", Call::Link, 1, EPERM, "Error Renaming Output File", "d~", {"d"}},
      {"sync with a backup", "--backup d /w /m", Call::Sync, 1, EIO, "I/O Error", "d", {"d"}},
      {"null sink of a dry run", "-n d /m", Call::Open, 3, EMFILE, "Error Opening Output File", "d.new", {"d"}},
  };
  for (const auto& c : cases) {
    faults.failNth(c.call, c.n, c.err);
    InProcessRun r = runInFolder(c.line, {{"d", data}}, {3, false});
    faults.disarm();
    EXPECT_EQ(r.exitCode, 0) << c.name;
    EXPECT_EQ(r.boxes, (std::vector<Box>{{c.caption, describeError(c.about, c.err), BoxIcon::Warning}})) << c.name;
    EXPECT_EQ(r.files["d"], data) << c.name;
    std::vector<std::string> left;
    for (const auto& [name, content] : r.files) left.push_back(name);
    EXPECT_EQ(left, c.left) << c.name;
  }
}

// A write that fails halfway through a file ends the run with its own
// error, on one thread and in pieces on two: the input it no longer reads
// is not a file cut short.
TEST(InjectedFaults, AFailedWriteTellsItsOwnError) {
  fileops::ArmedFaults faults;
  std::string data;
  for (int i = 0; i < 8192; ++i) data += static_cast<char>('a' + i % 26);
  const char* const lines[] = {"d /p 2", "d /p 16", "d /p 40", "d /p 4096", "d /p -1",
                               "d /m",   "d /c 0 9000", "d /s", "d /b 61 6162"};
  for (const int threads : {1, 2}) {
    const StreamOptions options{64, false, false, true};
    const PiecePlan pieces{threads, 256};
    for (const char* line : lines)
      for (const int err : {ENOSPC, EFBIG}) {
        faults.failNth(Call::Write, 2, err);
        InProcessRun r = runInFolder(line, {{"d", data}}, options, pieces);
        faults.disarm();
        const std::string label = std::string(line) + ", " + std::to_string(threads) + " threads";
        EXPECT_EQ(r.exitCode, 0) << label;
        EXPECT_EQ(r.boxes, (std::vector<Box>{{"I/O Error", describeError("d", err), BoxIcon::Warning}})) << label;
        EXPECT_EQ(r.files, (Files{{"d", data}})) << label;
      }
  }
}

// Failures that cost nothing: a file system without unnamed files gets
// hidden named ones, and a folder that cannot be synced after the rename
// still holds the result.
TEST(InjectedFaults, SurvivableFailuresStillGiveTheResult) {
  fileops::ArmedFaults faults;
  const struct {
    const char* name;
    const char* line;
    Call call;
    int n, err;
    Files after;
  } cases[] = {
      {"no unnamed output", "d /m", Call::Create, 1, EOPNOTSUPP, {{"d", "AB"}, {"d.new", "\xBE\xBD"}}},
      {"no unnamed index", "d /a A", Call::Create, 2, EOPNOTSUPP,
       {{"d", "AB"}, {"d.new", "B"}, {"d_index.txt", "\r\n#     1:       0 =        0"}}},
      {"no unnamed chunk", "d /j 1", Call::Create, 2, EOPNOTSUPP, {{"d", "AB"}, {"d.001", "A"}, {"d.002", "B"}}},
      {"no unnamed /w result", "d /w /m", Call::Create, 1, EOPNOTSUPP, {{"d", "\xBE\xBD"}}},
      {"folder sync", "d /w /m", Call::Sync, 2, EIO, {{"d", "\xBE\xBD"}}},
  };
  for (const auto& c : cases) {
    faults.failNth(c.call, c.n, c.err);
    InProcessRun r = runInFolder(c.line, {{"d", "AB"}});
    faults.disarm();
    EXPECT_EQ(r.exitCode, 1) << c.name;
    ASSERT_EQ(r.boxes.size(), 1u) << c.name;
    EXPECT_EQ(r.boxes[0].icon, BoxIcon::Information) << c.name;
    EXPECT_EQ(r.files, c.after) << c.name;
  }
}

// An input that grows between its length and its first read is read to its
// new end: the result line counts what was written or left out of what was
// read, and the size line compares the length first known with the result's.
TEST(RunCounts, AnInputThatGrowsIsCountedAsRead) {
  fileops::ArmedFaults faults;
  const struct {
    const char* line;
    const char* text;
    std::string after;
  } cases[] = {
      {"d /e 1 2", "5 bytes extracted...", "ACEGI"},
      {"d /e -3 4", "7 bytes extracted...", "BCDFGHJ"},
      {"d /r 1 2", "2 bytes removed...", "ADEFGHIJ"},
      {"d /r 4 100", "6 bytes removed...", "ABCD"},
      {"d /r 20 1", "0 bytes removed...", "ABCDEFGHIJ"},
      {"d /c 1 100", "9 bytes cropped...", "BCDEFGHIJ"},
  };
  for (const auto& c : cases) {
    faults.beforeNth(Call::Read, 1, [] {
      const int fd = ::open("d", O_WRONLY | O_APPEND);
      EXPECT_EQ(::write(fd, "GHIJ", 4), 4);
      ::close(fd);
    });
    InProcessRun r = runInFolder(c.line, {{"d", "ABCDEF"}});
    faults.disarm();
    EXPECT_EQ(r.exitCode, 1) << c.line;
    const std::string sizes = "\nFile size changed from 6 to " + std::to_string(c.after.size()) + ".";
    EXPECT_EQ(r.boxes, (std::vector<Box>{{"d", c.text + sizes, BoxIcon::Information}})) << c.line;
    EXPECT_EQ(r.files["d.new"], c.after) << c.line;
  }
}

TEST(InjectedFaults, FailedSwapStepsAreUndone) {
  fileops::ArmedFaults faults;
  const Files ab{{"a", "A"}, {"b", "B"}};
  // Each step names the file it failed to move.
  const char* const moved[] = {"a", "b", "a.new"};
  for (int step = 1; step <= 3; ++step) {
    faults.failNth(Call::Rename, step, EIO);
    InProcessRun r = runInFolder("/n a b", ab);
    faults.disarm();
    EXPECT_EQ(r.exitCode, 0) << step;
    const std::string why = std::string(moved[step - 1]) + ": Input/output error";
    EXPECT_EQ(r.boxes, std::vector<Box>{swapFailed("a", "b", why)}) << step;
    EXPECT_EQ(r.files, ab) << step;
  }
  // An undo that cannot be made says where the file is left: here another
  // file takes the name "a" just before the first file is to get it back.
  faults.failNth(Call::Rename, 2, EIO);
  faults.beforeNth(Call::Rename, 3, [] { ::close(::open("a", O_WRONLY | O_CREAT | O_EXCL, 0644)); });
  InProcessRun r = runInFolder("/n a b", ab);
  faults.disarm();
  EXPECT_EQ(r.boxes, (std::vector<Box>{{"Error Renaming Output File", "a.new: File exists\n", BoxIcon::Warning},
                                       swapFailed("a", "b", "b: Input/output error")}));
  EXPECT_EQ(r.files, (Files{{"a", ""}, {"a.new", "A"}, {"b", "B"}}));
}

// The same run with tiny stream blocks and with the default ones leaves the
// same files and the same messages.
TEST(BlockSizes, NoBoundaryChangesAResult) {
  const std::string input = "ab\tc  \"d  e\"   f\r\ngh  ij\n\nabcabab\x00\xff tail   ";
  const char* lines[] = {"d /a ab XY 2", "d /b 6162 00", "d /o -3 #", "d /x 4 0D0A 2", "d /d 1 2", "d /i 1 --",
                         "d /h 0 2B", "d /t 4", "d /s 3", "d /c 5 9", "d /r 2 30", "d /e -2 5", "d /j 7", "d /j -4",
                         "d /m", "d /u", "d /l", "d /-", "d /+", "d /p 0", "d /p 1", "d /p 3", "d /p -1", "d /z -3"};
  for (const char* line : lines) {
    InProcessRun reference = runInFolder(line, {{"d", input}});
    for (size_t block : {1, 2, 3, 7}) {
      InProcessRun small = runInFolder(line, {{"d", input}}, {block, false});
      EXPECT_EQ(small.exitCode, reference.exitCode) << line << " " << block;
      EXPECT_EQ(small.boxes, reference.boxes) << line << " " << block;
      EXPECT_EQ(small.files, reference.files) << line << " " << block;
    }
  }
}

}  // namespace
