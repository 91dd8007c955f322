// What the tool writes may reach nothing it was not asked to change: closed
// standard streams, links at output names, concurrent runs, permission bits
// and attributes, special files, read-only inputs and full disks.
#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "e2e_support.h"

using namespace bytewarp::testing;

namespace {

using Files = std::map<std::string, std::string>;

// Flips every bit, which is the result these tests expect from /m; for example 'A' (0x41) becomes
// 0xBE.
std::string complement(std::string s) {
  for (char& c : s) c = static_cast<char>(~c);
  return s;
}

// The term i * 131 repeats every 256 bytes; adding i >> 11 shifts the sequence every 2048 bytes,
// so chunks taken at different offsets hold different bytes.
std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 131 + (i >> 11));
  return s;
}

// Uses lstat, so a link at the name reports the link itself and not the file it leads to.
struct stat statOf(const Sandbox& box, const std::string& name) {
  struct stat st {};
  ::lstat(box.path(name).c_str(), &st);
  return st;
}

// Snapshot of every name in the sandbox folder with its content, so an extra or missing file
// changes the map.
Files filesIn(const Sandbox& box) {
  Files f;
  for (const auto& n : box.names()) f[n] = box.read(n);
  return f;
}

// A child ended by a signal gives -1, which can equal neither 0 (refused) nor 1 (done).
int finish(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// With a standard descriptor closed, a file opened by the run would take that lowest free number,
// and writes meant for the stream would land in it. Each case's after map therefore lists every
// file that may exist.
TEST(SafeOutputs, ClosedStandardStreamsNeverReceiveAFile) {
  const std::string data = "0123456789";
  const struct {
    const char* name;
    std::vector<int> closed;
    std::vector<std::string> args;
    int exitCode;
    Files after;
  } cases[] = {
      {"result box", {1}, {"d", "/c", "2", "3"}, 1, {{"d", data}, {"d.new", "234"}}},
      {"usage text", {2}, {"d", "/q"}, 0, {{"d", data}}},
      {"error box", {2}, {"d", "/z", "-99"}, 0, {{"d", data}}},
      {"all three", {0, 1, 2}, {"d", "/w", "/c", "2", "3"}, 1, {{"d", "234"}}},
  };
  for (const auto& c : cases) {
    Sandbox box;
    box.write("d", data);
    // c.closed names the descriptors closed in the child before the tool starts.
    RunOutput o = box.run(c.args, c.closed);
    EXPECT_EQ(o.exitCode, c.exitCode) << c.name;
    EXPECT_EQ(filesIn(box), c.after) << c.name;
  }
}

TEST(SafeOutputs, LinksAtOutputNamesAreReplacedNotFollowed) {
  const std::string data = "ABAB";
  const struct {
    const char* linkName;
    std::vector<std::string> args;
    std::string result;  // what the name holds afterwards
  } cases[] = {
      {"d.new", {"d", "/m"}, complement(data)},
      {"d_index.txt", {"d", "/a", "B"}, "\r\n#     1:       1 =        1\r\n#     2:       3 =        3"},
      {"d.002", {"d", "/j", "2"}, "AB"},
  };
  for (const auto& c : cases) {
    for (bool hard : {false, true}) {
      Sandbox box;
      box.write("d", data);
      box.write("precious", "keep me");
      const std::string at = box.path(c.linkName);
      // hard picks between a second name for precious's inode and a symbolic link to it.
      ASSERT_EQ(hard ? ::link(box.path("precious").c_str(), at.c_str()) : ::symlink("precious", at.c_str()), 0);
      RunOutput o = box.run(c.args);
      EXPECT_EQ(o.exitCode, 1) << c.linkName << hard;
      EXPECT_EQ(box.read("precious"), "keep me") << c.linkName << hard;
      EXPECT_EQ(box.read(c.linkName), c.result) << c.linkName << hard;
      // A regular file at the name, together with a link count of 1 for precious, shows the link
      // was removed and replaced rather than written through.
      EXPECT_TRUE(S_ISREG(statOf(box, c.linkName).st_mode)) << c.linkName << hard;
      EXPECT_EQ(statOf(box, "precious").st_nlink, 1u) << c.linkName << hard;
    }
  }
  // A dangling link: neither a refused nor a completed run creates its target.
  Sandbox box;
  box.write("d", data);
  ASSERT_EQ(::symlink("target", box.path("d.new").c_str()), 0);
  // "/q" is refused, so the link must survive untouched; "/m" then replaces it with a regular
  // file.
  EXPECT_EQ(box.run({"d", "/q"}).exitCode, 0);
  EXPECT_TRUE(S_ISLNK(statOf(box, "d.new").st_mode));
  EXPECT_EQ(box.run({"d", "/m"}).exitCode, 1);
  EXPECT_FALSE(box.exists("target"));
  EXPECT_EQ(box.read("d.new"), complement(data));
  // With /w a link at the input's name stays a link, and the file it leads
  // to takes the result.
  Sandbox linked;
  ::mkdir(linked.path("real").c_str(), 0755);
  // d is a link into real/, so replacing in place must write the file it leads to and leave no
  // extra name beside real/data.
  linked.write("real/data", data);
  ASSERT_EQ(::symlink("real/data", linked.path("d").c_str()), 0);
  EXPECT_EQ(linked.run({"d", "/w", "/m"}).exitCode, 1);
  EXPECT_TRUE(S_ISLNK(statOf(linked, "d").st_mode));
  EXPECT_EQ(linked.read("real/data"), complement(data));
  EXPECT_EQ(Sandbox::namesIn(linked.path("real")), std::vector<std::string>{"data"});
}

// /w replaces the file the kernel opened, found link by link; a name whose
// links lead elsewhere (a /proc link of a file that has gone, whose text
// names another file) is refused before any work.
TEST(SafeOutputs, OverwriteReplacesOnlyWhatTheKernelOpened) {
  Sandbox box;
  box.write("gone", "AB");
  box.write("gone (deleted)", "unrelated");
  // The descriptor passes to the child, where /proc/self/fd/N names the same open file.
  const int fd = ::open(box.path("gone").c_str(), O_RDONLY);  // inherited by the run
  ASSERT_GE(fd, 0);
  // Once unlinked, the kernel's text for that /proc link ends in " (deleted)", which matches the
  // unrelated file created above, so following the text would reach the wrong file.
  ASSERT_EQ(::unlink(box.path("gone").c_str()), 0);
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  RunOutput o = box.run({link, "/w", "/m"});
  ::close(fd);
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "Error Opening Input File\n" + link + ": Stale file handle\n");
  EXPECT_EQ(box.read("gone (deleted)"), "unrelated");
  EXPECT_EQ(box.names(), std::vector<std::string>{"gone (deleted)"});
  // A circle of links is refused by the kernel itself.
  ASSERT_EQ(::symlink("b", box.path("a").c_str()), 0);
  ASSERT_EQ(::symlink("a", box.path("b").c_str()), 0);
  RunOutput loop = box.run({"a", "/w", "/m"});
  EXPECT_EQ(loop.err, "Error Opening Input File\na: Too many levels of symbolic links\n");
}

// With /w and a backup the change of size makes a new file, so that the
// backup is the original itself; without a backup it stays in place.
TEST(SafeOutputs, ResizeWithABackupKeepsTheOriginal) {
  // Sizes "-2" and "2" both leave "AB" from "ABCD", and "6" pads with two zero bytes. The expected
  // text is the first |size| bytes of "ABCD\0\0"; for -2 that is 2 bytes, the same as four minus
  // two.
  for (const char* size : {"-2", "2", "6"}) {
    Sandbox box;
    box.write("f", "ABCD");
    const ino_t original = statOf(box, "f").st_ino;
    RunOutput o = box.run({"-q", "--backup", "f", "/w", "/z", size});
    EXPECT_EQ(o.exitCode, 1) << size;
    EXPECT_EQ(box.read("f~"), "ABCD") << size;
    // The backup keeps the original inode, so the original file was renamed to f~ rather than
    // copied.
    EXPECT_EQ(statOf(box, "f~").st_ino, original) << size;
    EXPECT_EQ(box.read("f"), std::string("ABCD\0\0", 6).substr(0, static_cast<size_t>(std::abs(std::atoi(size)))))
        << size;
    EXPECT_EQ(box.names(), (std::vector<std::string>{"f", "f~"})) << size;
  }
  // Without --backup, a size change keeps the same inode and cuts the file in place: "-1" takes
  // "ABCD" to "ABC".
  Sandbox box;
  box.write("f", "ABCD");
  const ino_t original = statOf(box, "f").st_ino;
  EXPECT_EQ(box.run({"-q", "f", "/w", "/z", "-1"}).exitCode, 1);
  EXPECT_EQ(statOf(box, "f").st_ino, original);
  EXPECT_EQ(box.read("f"), "ABC");
}

// Here the link at the output name leads back to the input itself. Unlike a link to another file,
// this is refused with EEXIST, and the input and the link stay as they were.
TEST(SafeOutputs, NamesThatLeadBackToTheInputAreRefused) {
  const std::string data = "ABAB";
  const struct {
    const char* linkName;
    bool hard;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"d.new", false, {"d", "/m"}, "Error Opening Output File\nd.new: File exists\n"},
      {"d.new", true, {"d", "/m"}, "Error Opening Output File\nd.new: File exists\n"},
      {"d_index.txt", false, {"d", "/a", "A"}, "Error Opening Index File\nd_index.txt: File exists\n"},
      {"d.001", true, {"d", "/j", "2"}, "Error Opening Output File\nd.001: File exists\n"},
  };
  for (const auto& c : cases) {
    Sandbox box;
    box.write("d", data);
    const std::string at = box.path(c.linkName);
    ASSERT_EQ(c.hard ? ::link(box.path("d").c_str(), at.c_str()) : ::symlink("d", at.c_str()), 0);
    RunOutput o = box.run(c.args);
    EXPECT_EQ(o.exitCode, 0) << c.linkName;
    EXPECT_EQ(o.out, "") << c.linkName;
    EXPECT_EQ(o.err, c.err) << c.linkName;
    EXPECT_EQ(box.read("d"), data) << c.linkName;
    EXPECT_EQ(box.names(), (std::vector<std::string>{"d", c.linkName})) << c.linkName;
  }
}

// Each of these runs is either refused or writes under names other than d.new, so d.new must keep
// its earlier bytes; args[1] labels the switch.
TEST(SafeOutputs, AnEarlierResultStaysUntilAWholeOneReplacesIt) {
  const Files before{{"d", "ABCDEF"}, {"d.new", "earlier result"}};
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"d", "/q"}, {"d", "/c", "1"}, {"d", "/j", "3"}, {"d", "/z", "2"}, {"d", "/w", "/m"}}) {
    Sandbox box;
    for (const auto& [n, content] : before) box.write(n, content);
    box.run(args);
    EXPECT_EQ(box.read("d.new"), "earlier result") << args[1];
  }
}

// 24 << 20 is 24 MiB, large enough that the two runs started together overlap.
TEST(SafeOutputs, ConcurrentRunsEachLeaveAWholeResult) {
  Sandbox box;
  const std::string data = pattern(24 << 20);
  const std::string reversed(data.rbegin(), data.rend());
  box.write("f", data);
  for (int round = 0; round < 3; ++round) {
    // Two replacements of one file: each replaces only the file it read, so
    // one that finds it replaced already gives up; what stands is whole.
    std::string before = box.read("f");
    pid_t a = box.start({"f", "/w", "/m"}), b = box.start({"f", "/w", "/m"});
    const int exitA = finish(a), exitB = finish(b);
    // At least one run must complete. If both complete one after the other, two complements give
    // back the original, which is why "before" is also accepted.
    EXPECT_TRUE(exitA == 1 || exitB == 1) << "round " << round;
    std::string now = box.read("f");
    EXPECT_TRUE(now == complement(before) || now == before) << "round " << round;
    // Two results under one name.
    pid_t c = box.start({"f", "/p", "-1"}), d = box.start({"f", "/p", "-1"});
    EXPECT_EQ(finish(c), 1);
    EXPECT_EQ(finish(d), 1);
    EXPECT_TRUE(box.read("f.new") == std::string(now.rbegin(), now.rend())) << "round " << round;
    EXPECT_EQ(box.names(), (std::vector<std::string>{"f", "f.new"}));
  }
}

TEST(SafeOutputs, OutputsAllowNoMoreThanTheInput) {
  // A fixed umask of 022 makes the expected modes exact; the previous mask is restored at the end.
  const mode_t mask = ::umask(022);
  const struct {
    mode_t input, result, companion;
  } cases[] = {{0600, 0600, 0600}, {0755, 0755, 0644}, {0666, 0644, 0644}, {0440, 0440, 0440}};
  for (const auto& c : cases) {
    Sandbox box;
    box.write("d", "ABAB");
    ::chmod(box.path("d").c_str(), c.input);
    ASSERT_EQ(box.run({"d", "/a", "A"}).exitCode, 1);
    ASSERT_EQ(box.run({"d", "/j", "3"}).exitCode, 1);
    EXPECT_EQ(statOf(box, "d.new").st_mode & 07777, c.result) << std::oct << c.input;
    EXPECT_EQ(statOf(box, "d_index.txt").st_mode & 07777, c.companion) << std::oct << c.input;
    EXPECT_EQ(statOf(box, "d.002").st_mode & 07777, c.companion) << std::oct << c.input;
  }
  ::umask(mask);
}

// The raw form of an access control list: a version, then tag, permission
// and id of each entry.
std::string accessList(std::initializer_list<std::array<uint32_t, 3>> entries) {
  // put writes the low byte first. The header takes 4 bytes and each entry 8 (2 + 2 + 4), so the
  // five entries below make 44 bytes.
  std::string s;
  auto put = [&s](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += static_cast<char>(v >> (8 * i));
  };
  put(2, 4);
  for (const auto& e : entries) put(e[0], 2), put(e[1], 2), put(e[2], 4);
  return s;
}

std::string attribute(const std::string& path, const char* name) {
  char buf[256];
  // A failed lookup, such as a missing attribute, gives "(none)"; the values in this file fit well
  // inside 256 bytes.
  ssize_t n = ::getxattr(path.c_str(), name, buf, sizeof buf);
  return n < 0 ? "(none)" : std::string(buf, static_cast<size_t>(n));
}

TEST(SafeOutputs, OverwriteKeepsOwnerModeAccessListAndAttributes) {
  Sandbox box;
  box.write("d", "AB");
  const std::string d = box.path("d");
  // Owner rw-, user 4321 rw-, owning group r--, mask r--, others none.
  const std::string acl = accessList({{0x01, 6, ~0u}, {0x02, 6, 4321}, {0x04, 4, ~0u}, {0x10, 4, ~0u}, {0x20, 0, ~0u}});
  // Skips when the file system rejects extended attributes or access lists.
  if (::setxattr(d.c_str(), "user.note", "kept", 4, 0) != 0 ||
      ::setxattr(d.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
    GTEST_SKIP() << "this file system takes no extended attributes or access lists: " << std::strerror(errno);
  ASSERT_EQ(::chown(d.c_str(), 4321, 4322), 0);
  const struct stat before = statOf(box, "d");
  // With an access list, the group bits show the mask r--, so owner rw-, mask r-- and others none
  // read as 0640.
  ASSERT_EQ(before.st_mode & 07777, 0640u);
  ASSERT_EQ(box.run({"d", "/w", "/m"}).exitCode, 1);
  const struct stat after = statOf(box, "d");
  // A new inode means the owner, mode, attributes and list below had to be carried over to the new
  // file.
  EXPECT_NE(after.st_ino, before.st_ino);  // replaced, not rewritten
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_uid, 4321u);
  EXPECT_EQ(after.st_gid, 4322u);
  EXPECT_EQ(attribute(d, "user.note"), "kept");
  EXPECT_EQ(attribute(d, "system.posix_acl_access"), acl);
  EXPECT_EQ(box.read("d"), complement("AB"));
}

TEST(SafeOutputs, OverwriteRefusesWhatIsNoRegularFile) {
  Sandbox box;
  ASSERT_EQ(::mkfifo(box.path("fifo").c_str(), 0644), 0);
  // Device 1,3 is the null character device; mknod needs privilege.
  ASSERT_EQ(::mknod(box.path("null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
  for (const char* name : {"fifo", "null"}) {
    const mode_t type = statOf(box, name).st_mode & S_IFMT;
    RunOutput o = box.run({name, "/w", "/m"});
    // Both special files are refused with EINVAL before any work, and each keeps its file type.
    EXPECT_EQ(o.exitCode, 0) << name;
    EXPECT_EQ(o.out, "") << name;
    EXPECT_EQ(o.err, std::string("Error Opening Input File\n") + name + ": Invalid argument\n") << name;
    EXPECT_EQ(statOf(box, name).st_mode & S_IFMT, type) << name;
  }
  EXPECT_EQ(box.names(), (std::vector<std::string>{"fifo", "null"}));
}

// A read-only input is read, not opened for writing; only the change of
// size and the replacement need more.
TEST(SafeOutputs, ReadOnlyInputIsStillEdited) {
  Sandbox box;
  box.write("d", "ABC");
  const std::string d = box.path("d");
  // Binding the file onto itself and remounting that bind read-only makes writes fail with EROFS
  // even though the mode bits allow them.
  if (::mount(d.c_str(), d.c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "cannot bind-mount here: " << std::strerror(errno);
  // Detaches the bind mount when the test ends, also when an ASSERT returns early.
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{d};
  ASSERT_EQ(::mount(nullptr, d.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);

  // Reading d and writing d.new into the writable folder still succeeds.
  RunOutput edit = box.run({"d", "/p", "-1"});
  EXPECT_EQ(edit.exitCode, 1);
  EXPECT_EQ(box.read("d.new"), "CBA");
  // Resizing needs d opened for writing, so it is refused.
  RunOutput resize = box.run({"d", "/z", "1"});
  EXPECT_EQ(resize.exitCode, 0);
  EXPECT_EQ(resize.err, "Error Opening Input File\nd: Read-only file system\n");
  // The replacement could not happen: it is refused before any work.
  RunOutput replace = box.run({"d", "/w", "/m"});
  EXPECT_EQ(replace.exitCode, 0);
  EXPECT_EQ(replace.out, "");
  EXPECT_EQ(replace.err, "Error Opening Input File\nd: Read-only file system\n");
  EXPECT_EQ(box.read("d"), "ABC");
  EXPECT_EQ(box.names(), (std::vector<std::string>{"d", "d.new"}));
}

TEST(SafeOutputs, FullDiskLeavesEveryFileAsItWas) {
  Sandbox box;
  // A 64 KiB file system: a second 40 KiB copy of d cannot fit beside the first, and an index of
  // 4000 hits of 'A' needs far more than 64 KiB.
  SmallMount small(box, "small", 64 << 10);
  if (!small.mounted()) GTEST_SKIP() << small.error();
  const Files before{{"small/d", pattern(40 << 10)}, {"small/d.new", "earlier"}, {"small/t", std::string(4000, 'A')},
                     {"small/t.new", "earlier"}};
  for (const auto& [n, content] : before) box.write(n, content);
  const std::vector<std::string> runs[] = {{"small/d", "/m"}, {"small/d", "/w", "/m"}, {"small/t", "/a", "A"}};
  for (const auto& args : runs) {
    RunOutput o = box.run(args);
    // Each run ends as a refusal with an "I/O Error" box naming the input, while every file in
    // small/ keeps its name and bytes and no other name appears.
    EXPECT_EQ(o.exitCode, 0) << args[1];
    EXPECT_EQ(o.out, "") << args[1];
    EXPECT_EQ(o.err, "I/O Error\n" + args[0] + ": No space left on device\n") << args[1];
    Files now;
    // Only the names inside small/ are compared, keyed with the same "small/" prefix as before.
    for (const auto& n : Sandbox::namesIn(box.path("small"))) now["small/" + n] = box.read("small/" + n);
    EXPECT_EQ(now, before) << args[1];
  }
}

}  // namespace
