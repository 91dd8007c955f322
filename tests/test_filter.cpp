// "-": standard input to standard output, with every message on standard
// error; and the progress line, which only a terminal sees.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "e2e_support.h"

using namespace bytewarp::testing;

namespace {

// Text and binary bytes across several stream blocks: line ends of each
// kind, tabs, runs of blanks, quotes and every byte value.
std::string mixedInput() {
  std::string s;
  for (int i = 0; s.size() < (700 << 10); ++i) {
    s += "ab\tc  \"d  e\"   f" + std::to_string(i) + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r");
    if (i % 50 == 0)
      for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
  }
  return s;
}

// The command line of `edit` on the file `name`.
std::vector<std::string> onName(const std::string& name, const std::vector<std::string>& edit) {
  std::vector<std::string> args{name};
  args.insert(args.end(), edit.begin(), edit.end());
  return args;
}

std::string withCaption(const std::string& message, const std::string& caption) {
  return caption + message.substr(message.find('\n'));
}

TEST(Filter, EveryEditThroughAPipeMatchesTheSameEditOfAFile) {
  const std::string input = mixedInput();
  const std::vector<std::vector<std::string>> edits = {
      {"/a", "ab", "XY", "2"}, {"/b", "0D0A", "0A"}, {"/o", "-3000", "#"}, {"/x", "70000", "FF00"},
      {"/d", "1", "2"},         {"/i", "1", "--"},    {"/h", "0", "3E"},     {"/t", "4"},
      {"/s", "3"},              {"/c", "5", "300000"}, {"/r", "2", "300000"}, {"/e", "-2", "5"},
      {"/m"},                   {"/u"},               {"/l"},                {"/-"},
      {"/+"},                   {"/p", "0"},          {"/p", "1"},           {"/p", "3"},
      {"/p", "-1"},             {"/c", "800K", "1"},
  };
  Sandbox box;
  box.write("d", input);
  for (const auto& edit : edits) {
    const std::vector<std::string> named = onName("d", edit), filtered = onName("-", edit);
    RunOutput file = box.run(named);
    const std::string result = box.read("d.new");
    for (bool throughPipe : {true, false}) {
      const std::string how = edit[0] + (edit.size() > 1 ? " " + edit[1] : "") + (throughPipe ? " (pipe)" : " (file)");
      RunOutput o = box.runWithInput(filtered, input, throughPipe);
      EXPECT_EQ(o.exitCode, file.exitCode) << how;
      EXPECT_TRUE(o.out == result) << how;
      EXPECT_EQ(o.err, withCaption(file.out, "-")) << how;
    }
  }
  // A filter leaves no file, the index file included.
  EXPECT_EQ(box.names(), (std::vector<std::string>{"d", "d.new", "d_index.txt"}));
}

// A named FIFO, or a file that tells no length, is read to its end before
// an edit that counts from the length.
TEST(Filter, NamedPipesAreReadToTheirEndWhereTheLengthCounts) {
  const struct {
    std::vector<std::string> args;
    std::string message;
    std::map<std::string, std::string> made;
  } cases[] = {
      {{"f", "/j", "3"}, "f\nFile splitted to 4 chunks of 3 bytes...\n",
       {{"f.001", "ABC"}, {"f.002", "DEF"}, {"f.003", "GHI"}, {"f.004", "J"}}},
      {{"f", "/p", "-1"}, "f\n1 blocks of 10 bytes transposed...\nFile size changed from 10 to 10.\n",
       {{"f.new", "JIHGFEDCBA"}}},
      {{"f", "/r", "2", "3"}, "f\n3 bytes removed...\nFile size changed from 10 to 7.\n", {{"f.new", "ABFGHIJ"}}},
  };
  for (const auto& c : cases) {
    Sandbox box;
    ASSERT_EQ(::mkfifo(box.path("f").c_str(), 0600), 0);
    pid_t writer = ::fork();
    if (writer == 0) {
      int fd = ::open(box.path("f").c_str(), O_WRONLY);
      ::_exit(fd >= 0 && ::write(fd, "ABCDEFGHIJ", 10) == 10 ? 0 : 1);
    }
    RunOutput o = box.run(c.args);
    ::waitpid(writer, nullptr, 0);
    EXPECT_EQ(o.exitCode, 1) << c.args[1];
    EXPECT_EQ(o.out, c.message) << c.args[1];
    for (const auto& [name, content] : c.made) EXPECT_EQ(box.read(name), content) << name;
  }
}

TEST(Filter, WhatNeedsAFileIsRefused) {
  const std::string noName = " needs a named file, not standard input", noSwap = "/n: standard input has no name to swap";
  const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
      {{"-", "/w", "/m"}, "/w" + noName}, {{"-", "/j", "3"}, "/j" + noName}, {{"-", "/z", "1"}, "/z" + noName},
      {{"/n", "-", "x"}, noSwap},         {{"/n", "x", "-"}, noSwap}};
  for (const auto& [args, reason] : refused) {
    Sandbox box;
    box.write("x", "X");
    RunOutput o = box.runWithInput(args, "data", true);
    EXPECT_EQ(o.exitCode, 0) << args[1];
    EXPECT_EQ(o.out, "") << args[1];
    EXPECT_EQ(o.err, refusal(reason)) << args[1];
    EXPECT_EQ(box.names(), std::vector<std::string>{"x"}) << args[1];
  }
}

// Whole-file reversal needs the length first: the pipe is copied into an
// unnamed file, and memory stays the same whatever the size. No large
// buffer lives in this process, since a forked child counts it as its own.
uint8_t patternAt(uint64_t k) { return static_cast<uint8_t>(k * 7 + (k >> 16)); }

TEST(Filter, AReversedPipeIsSpooledInConstantMemory) {
  Sandbox box;
  ::mkdir(box.path("tmp").c_str(), 0700);
  long peak[2] = {0, 0};
  const uint64_t sizes[2] = {16 << 20, 256 << 20};
  for (int i = 0; i < 2; ++i) {
    const uint64_t size = sizes[i];
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t writer = ::fork();
    if (writer == 0) {
      ::close(fds[0]);
      std::vector<uint8_t> chunk(1 << 16);
      for (uint64_t at = 0; at < size; at += chunk.size()) {
        for (size_t j = 0; j < chunk.size(); ++j) chunk[j] = patternAt(at + j);
        for (size_t done = 0; done < chunk.size();) {
          ssize_t r = ::write(fds[1], chunk.data() + done, chunk.size() - done);
          if (r <= 0) ::_exit(1);
          done += static_cast<size_t>(r);
        }
      }
      ::_exit(0);
    }
    ::close(fds[1]);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("TMPDIR", box.path("tmp").c_str(), 1);
      int out = ::open(box.path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int err = ::open(box.path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(fds[0], 0), ::dup2(out, 1), ::dup2(err, 2);
      ::execl(BYTEWARP_BINARY, BYTEWARP_BINARY, "-", "/p", "-1", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[0]);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    ::waitpid(writer, nullptr, 0);
    peak[i] = usage.ru_maxrss;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(box.read("err"), "-\n1 blocks of " + std::to_string(size) + " bytes transposed...\nFile size changed from " +
                                   std::to_string(size) + " to " + std::to_string(size) + ".\n");
    int out = ::open(box.path("out").c_str(), O_RDONLY);
    std::vector<uint8_t> chunk(1 << 16);
    uint64_t at = 0, wrong = 0;
    for (ssize_t r; (r = ::read(out, chunk.data(), chunk.size())) > 0; at += static_cast<uint64_t>(r))
      for (ssize_t j = 0; j < r; ++j) wrong += chunk[static_cast<size_t>(j)] != patternAt(size - 1 - at - static_cast<uint64_t>(j));
    ::close(out);
    EXPECT_EQ(at, size);
    EXPECT_EQ(wrong, 0u);
  }
  EXPECT_LT(peak[1] - peak[0], 8 << 10) << "resident KiB: " << peak[0] << " and " << peak[1];
  EXPECT_TRUE(Sandbox::namesIn(box.path("tmp")).empty());
}

TEST(Filter, AReaderThatGoesAwayEndsTheRunQuietly) {
  pid_t writer;
  int in = pipeFrom(std::string(64 << 20, 'x'), writer);
  int out[2], err[2];
  ASSERT_EQ(::pipe(out), 0);
  ASSERT_EQ(::pipe(err), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in, 0), ::dup2(out[1], 1), ::dup2(err[1], 2);
    ::close(out[0]), ::close(err[0]);
    ::execl(BYTEWARP_BINARY, BYTEWARP_BINARY, "-", "/m", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in), ::close(out[1]), ::close(err[1]);
  char ten[10];
  ASSERT_EQ(::read(out[0], ten, sizeof ten), 10);
  ::close(out[0]);  // the reader goes away
  std::string messages;
  char buf[4096];
  for (ssize_t r; (r = ::read(err[0], buf, sizeof buf)) > 0;) messages.append(buf, static_cast<size_t>(r));
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::waitpid(writer, nullptr, 0);
  EXPECT_EQ(messages, "");
  EXPECT_TRUE(WIFSIGNALED(status) ? WTERMSIG(status) == SIGPIPE : WEXITSTATUS(status) == 0);
}

// Runs the tool on input that arrives slowly through a pipe, with standard
// error on a pseudo-terminal or on a file, and returns what it showed there.
std::string messagesOfASlowRun(bool onTerminal) {
  pid_t writer;
  int in = pipeFrom(std::string(8 << 20, 'x'), writer, 1 << 20, 250);
  std::string shown;
  if (onTerminal) {
    int master;
    pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(in, 0), ::dup2(null, 1);
      ::execl(BYTEWARP_BINARY, BYTEWARP_BINARY, "-", "/m", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in);
    char buf[4096];
    for (ssize_t r; (r = ::read(master, buf, sizeof buf)) > 0;) shown.append(buf, static_cast<size_t>(r));
    ::close(master);
    ::waitpid(pid, nullptr, 0);
  } else {
    Sandbox box;
    int none = ::open("/dev/null", O_WRONLY);
    int err[2];
    if (::pipe(err) != 0) return "";
    pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(in, 0), ::dup2(none, 1), ::dup2(err[1], 2);
      ::execl(BYTEWARP_BINARY, BYTEWARP_BINARY, "-", "/m", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in), ::close(none), ::close(err[1]);
    char buf[4096];
    for (ssize_t r; (r = ::read(err[0], buf, sizeof buf)) > 0;) shown.append(buf, static_cast<size_t>(r));
    ::close(err[0]);
    ::waitpid(pid, nullptr, 0);
  }
  ::waitpid(writer, nullptr, 0);
  return shown;
}

TEST(Progress, ATerminalSeesALineThatIsErasedBeforeTheResult) {
  const std::string result = "File complemented...";
  const std::string shown = messagesOfASlowRun(true);
  const size_t line = shown.find("B/s\x1b[K");
  const size_t erased = shown.rfind("\r\x1b[K");
  const size_t box = shown.find("-\r\n" + result);
  ASSERT_NE(line, std::string::npos) << shown;
  ASSERT_NE(box, std::string::npos) << shown;
  EXPECT_LT(line, box);
  EXPECT_EQ(erased + 4, box);  // erased right before the result
  const std::string plain = messagesOfASlowRun(false);
  EXPECT_EQ(plain, "-\n" + result + "\nFile size changed from 8388608 to 8388608.\n");
}

}  // namespace

namespace {

// On several threads the tool cuts a large input into pieces: by name and
// from a redirected file into a pipe, every edit that does so gives what
// one thread gives, index and messages included.
TEST(Filter, ManyThreadsGiveWhatOneGives) {
  std::string input;
  const std::string part = mixedInput();
  while (input.size() < (3 << 20)) input += part;
  const std::vector<std::vector<std::string>> edits = {
      {"/s", "3"}, {"/t", "4"},  {"/d", "1", "2"},  {"/i", "1", "--"}, {"/a", "ab", "XY", "2"},
      {"/b", "0D0A", "0A"},      {"/m"},            {"/u"},            {"/p", "3"},  {"/p", "0"},
  };
  Sandbox box;
  box.write("d", input);
  for (const auto& edit : edits) {
    const std::vector<std::string> named = onName("d", edit), filtered = onName("-", edit);
    const bool indexed = edit[0] == "/a" || edit[0] == "/b";
    ::setenv("BYTEWARP_THREADS", "1", 1);
    const RunOutput one = box.run(named);
    const std::string result = box.read("d.new"), index = indexed ? box.read("d_index.txt") : "";
    for (const char* threads : {"2", "3"}) {
      ::setenv("BYTEWARP_THREADS", threads, 1);
      const std::string how = edit[0] + " on " + threads + " threads";
      const RunOutput many = box.run(named);
      EXPECT_EQ(many.out, one.out) << how;
      EXPECT_TRUE(box.read("d.new") == result) << how;
      if (indexed) {
        EXPECT_TRUE(box.read("d_index.txt") == index) << how;
      }
      const RunOutput filter = box.runWithInput(filtered, input, false);
      EXPECT_TRUE(filter.out == result) << how << " (filter)";
    }
  }
  ::unsetenv("BYTEWARP_THREADS");
}

// Threads past what the pieces' memory allows add none: asked for 64, an
// edit in pieces holds about what it holds on four (each thread holds up
// to one and a half pieces of output, and with an index a piece's records).
// The peak is measured by time(1): a process forked from this one would
// count this one's memory as its own.
TEST(Filter, ManyThreadsHoldNoMoreThanTheCapAllows) {
  if (::access("/usr/bin/time", X_OK) != 0) GTEST_SKIP() << "needs /usr/bin/time";
  std::string input;
  const std::string part = mixedInput();
  while (input.size() < (24 << 20)) input += part;
  Sandbox box;
  box.write("d", input);
  auto peakKiB = [&](const char* threads, const std::string& edit) {
    const std::string command = "cd '" + box.dir() + "' && BYTEWARP_THREADS=" + threads +
                                " /usr/bin/time -f %M -o peak '" BYTEWARP_BINARY "' -q d " + edit + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 1 << 8) << edit;  // the tool's exit code 1: done
    std::string said = box.read("peak");  // after a line on the exit code other than 0
    said.erase(0, said.find_last_of('\n', said.size() - 2) + 1);
    return std::stol(said);
  };
  for (const char* edit : {"/a ab XY", "/m"}) {
    const long four = peakKiB("4", edit), many = peakKiB("64", edit);
    EXPECT_LT(many, four + (8 << 10)) << edit << ": " << four << " KiB on 4 threads, " << many << " KiB on 64";
  }
}

}  // namespace
