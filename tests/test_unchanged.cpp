// Writing bytes over the input at an offset, and runs whose result is their
// input: with /w the file is left as it is, and --must-change makes them an
// error that writes nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli_cases.h"

using namespace bytewarp::testing;

namespace {

// Builds the expected info box for a finished overwrite: the caption, the count of bytes written,
// and the old and new file sizes. For example, "across the end" writes 3 bytes at offset 4 of the
// 6-byte file, so the size goes from 6 to 7.
std::string overwritten(const std::string& caption, int bytes, int from, int to) {
  return infoBox(caption, std::to_string(bytes) + " bytes overwritten...\nFile size changed from " +
                              std::to_string(from) + " to " + std::to_string(to) + ".");
}

// The one input file shared by the table cases. It holds the six bytes ABCDEF, so offsets 0 to 5
// address A to F.
const Files kF{{"f", "ABCDEF"}};

TEST(OverwriteBytes, WritesOverTheBytesAtTheOffset) {
  const std::string usage = usageBox();
  // A successful overwrite exits 1 here, and a rejected one exits 0 with the usage box and files
  // unchanged. In the hex case, "3031" repeated 2 times writes 4 bytes "0101" from offset 1,
  // giving A0101F. An offset of 0x100 past the end appends at the current end, so the file grows
  // only to 8. A negative offset, another switch such as /a, and the /n swap are all refused.
  runCases({
      {"beside", kF, {"--overwrite", "f", "/o", "2", "xy"}, 1, overwritten("f", 2, 6, 6), "",
       {{"f", "ABCDEF"}, {"f.new", "ABxyEF"}}},
      {"in place, hex, repeated", kF, {"--overwrite", "f", "/w", "/x", "1", "3031", "2"}, 1, overwritten("f", 4, 6, 6),
       "", {{"f", "A0101F"}}},
      {"across the end", kF, {"--overwrite", "f", "/w", "/o", "4", "xyz"}, 1, overwritten("f", 3, 6, 7), "",
       {{"f", "ABCDxyz"}}},
      {"past the end", kF, {"--overwrite", "f", "/w", "/o", "0x100", "xy"}, 1, overwritten("f", 2, 6, 8), "",
       {{"f", "ABCDEFxy"}}},
      {"with a backup", kF, {"--overwrite", "--backup", "f", "/w", "/o", "0", "Z"}, 1, overwritten("f", 1, 6, 6), "",
       {{"f", "ZBCDEF"}, {"f~", "ABCDEF"}}},
      {"a negative offset", kF, {"--overwrite", "f", "/w", "/o", "-2", "xy"}, 0, "", usage, kF},
      {"another switch", kF, {"--overwrite", "f", "/w", "/a", "A", "B"}, 0, "", usage, kF},
      {"the swap", {{"a", "A"}, {"b", "B"}}, {"--overwrite", "/n", "a", "b"}, 0, "", usage, {{"a", "A"}, {"b", "B"}}},
  });
  // As a filter, from a pipe and from a file.
  Sandbox box;
  // The same filter run is checked with stdin as a pipe and as a file. It writes "01" at offset 3,
  // turning ABCDEF into ABC01F, and the caption is "-".
  for (bool pipe : {true, false}) {
    RunOutput o = box.runWithInput({"--overwrite", "-", "/x", "3", "3031"}, "ABCDEF", pipe);
    EXPECT_EQ(o.out, "AB" "C01F");
    EXPECT_EQ(o.err, overwritten("-", 2, 6, 6));
  }
}

// A big file keeps its holes, and the stretches around the patch are its bytes.
TEST(OverwriteBytes, KeepsHoles) {
  Sandbox box;
  const std::string name = box.path("img");
  const int fd = ::open(name.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, "head", 4, 0), 4);
  // Writing "tail" at 8 MiB minus 4 leaves a hole between the two writes, so the file is 8 MiB
  // long but has only a few blocks allocated.
  ASSERT_EQ(::pwrite(fd, "tail", 4, (8 << 20) - 4), 4);
  ::close(fd);
  EXPECT_EQ(box.run({"-q", "--overwrite", "img", "/w", "/x", "0x10000", "DEADBEEF"}).exitCode, 1);
  std::string expected = "head" + std::string((8 << 20) - 8, '\0') + "tail";
  // The patch lands inside the hole, so apart from these 4 bytes the expected content is head,
  // zeros, tail.
  expected.replace(0x10000, 4, "\xDE\xAD\xBE\xEF");
  EXPECT_EQ(box.read("img"), expected);
  struct stat st {};
  ASSERT_EQ(::stat(name.c_str(), &st), 0);
  // st_blocks counts 512-byte units. If the run filled the holes, about 8 MiB would be allocated,
  // well over this 1 MiB limit.
  EXPECT_LE(st.st_blocks * 512, 1 << 20);
}

// A snapshot of a file's identity: the inode, the modification time and the link count. Any
// difference means the file was replaced, rewritten, or given another name.
struct Seen {
  ino_t inode;
  timespec mtime;
  nlink_t links;
};

Seen seen(const Sandbox& box, const std::string& name) {
  struct stat st {};
  // EXPECT rather than ASSERT lets a failed stat report the name and go on with zeroed fields.
  EXPECT_EQ(::stat(box.path(name).c_str(), &st), 0) << name;
  return {st.st_ino, st.st_mtim, st.st_nlink};
}

// Each run on "f" (ABCDEF): the exit code, whether it leaves f as it was
// (the same file, times and links), and the files left.
TEST(NothingToChange, LeavesTheFileAsItIs) {
  const std::string index = std::string("f_index.txt");
  const struct {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    bool untouched;
    Files after;
  } cases[] = {
      {"no occurrence, in place", {"f", "/w", "/a", "Q", "R"}, 1, true, {{"f", "ABCDEF"}, {index, ""}}},
      {"no occurrence, backup", {"--backup", "f", "/w", "/a", "Q", "R"}, 1, true, {{"f", "ABCDEF"}, {index, ""}}},
      {"replaced by itself", {"--no-index", "f", "/w", "/a", "B", "B"}, 1, true, {{"f", "ABCDEF"}}},
      {"crop of the whole", {"--backup", "f", "/w", "/c", "0", "6"}, 1, true, {{"f", "ABCDEF"}}},
      {"remove of nothing", {"f", "/w", "/r", "9", "2"}, 1, true, {{"f", "ABCDEF"}}},
      {"same bytes over", {"--backup", "--overwrite", "f", "/w", "/o", "2", "CD"}, 1, true, {{"f", "ABCDEF"}}},
      {"swap nibbles of equal ones", {"f", "/w", "/p", "1"}, 1, false, {{"f", "\x14\x24\x34\x44\x54\x64"}}},
      {"same length", {"--backup", "f", "/w", "/z", "6"}, 1, true, {{"f", "ABCDEF"}}},
      {"grown by nothing", {"f", "/z", "+0"}, 1, true, {{"f", "ABCDEF"}}},
      {"a change", {"--backup", "f", "/w", "/a", "B", "b"}, 1, false,
       {{"f", "AbCDEF"}, {"f~", "ABCDEF"}, {index, "\r\n#     1:       1 =        1"}}},
      {"must change: none", {"--must-change", "f", "/w", "/a", "Q", "R"}, 0, true, {{"f", "ABCDEF"}}},
      {"must change: none, beside", {"--must-change", "f", "/c", "0", "6"}, 0, true, {{"f", "ABCDEF"}}},
      {"must change: none, backup", {"--must-change", "--backup", "f", "/w", "/z", "6"}, 0, true,
       {{"f", "ABCDEF"}}},
      {"must change: none, compared", {"--must-change", "--posix-exit", "f", "/w", "/e", "6", "6"}, 1, true, {{"f", "ABCDEF"}}},
      {"must change: none, dry run", {"-n", "--must-change", "f", "/w", "/a", "Q", "R"}, 0, true, {{"f", "ABCDEF"}}},
      {"must change: a change", {"--must-change", "--no-index", "f", "/a", "B", "b"}, 1, true,
       {{"f", "ABCDEF"}, {"f.new", "AbCDEF"}}},
      {"must change: a change in place", {"--must-change", "f", "/w", "/z", "5"}, 1, false, {{"f", "ABCDE"}}},
  };
  for (const auto& c : cases) {
    Sandbox box;
    // Both branches write the same bytes, since 0x41 to 0x46 are ASCII A to F. Swapping their
    // nibbles gives 0x14 to 0x64, so that case does change f.
    box.write("f", std::string(c.name) == "swap nibbles of equal ones" ? "\x41\x42\x43\x44\x45\x46" : "ABCDEF");
    const Seen before = seen(box, "f");
    ::usleep(20000);  // a later write would show in the time
    RunOutput o = box.run(c.args);
    EXPECT_EQ(o.exitCode, c.exitCode) << c.name << ": " << o.err;
    const Seen after = seen(box, "f");
    // timespec has no ==, so seconds and nanoseconds are compared one by one.
    const bool same = after.inode == before.inode && after.mtime.tv_sec == before.mtime.tv_sec &&
                      after.mtime.tv_nsec == before.mtime.tv_nsec && after.links == before.links;
    EXPECT_EQ(same, c.untouched) << c.name;
    Files left;
    // Every name in the sandbox is collected, so a stray backup, .new or index file makes the
    // comparison fail.
    for (const auto& n : box.names()) left[n] = box.read(n);
    EXPECT_EQ(left, c.after) << c.name;
    // This covers all five "none" cases, including the --posix-exit one that exits 1. Each must
    // print nothing on stdout and the same two-line notice on stderr.
    if (std::string(c.name).starts_with("must change: none")) {
      EXPECT_EQ(o.out, "");
      EXPECT_EQ(o.err, "Nothing Changed\nf: no change\n") << c.name;
    }
  }
}

}  // namespace
