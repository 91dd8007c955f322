// Another process's moves at exact points of a run, made through the file
// layer's hooks: a name swapped between the reading and the replacement, a
// folder swapped during a split, a signal while a hidden name stands.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "e2e_support.h"
#include "front/commands.h"
#include "front/run_frame.h"
#include "in_process.h"
#include "platform/file_ops.h"

using namespace bytewarp;
using namespace bytewarp::testing;
using fileops::Call;

namespace {

bool hasHiddenName(const std::string& folder) {
  for (const auto& n : Sandbox::namesIn(folder))
    if (n.rfind(".bytewarp-", 0) == 0 || (n.size() > 9 && n.compare(n.size() - 9, 9, ".bytewarp") == 0)) return true;
  return false;
}

// Between the reading and the replacement, the input's name is made to lead
// to another file: by a symbolic link, or by a hard link. Nothing is
// replaced, and the other file keeps its bytes and its owner.
TEST(Races, ReplacementOnlyOfTheFileThatWasRead) {
  fileops::ArmedFaults faults;
  for (bool hard : {false, true}) {
    Sandbox box;
    box.write("notes", "mine");
    box.write("secret", "root only");
    faults.beforeNth(Call::Sync, 1, [&] {
      ::unlink(box.path("notes").c_str());
      if (hard) ::link(box.path("secret").c_str(), box.path("notes").c_str());
      else ::symlink("secret", box.path("notes").c_str());
    });
    std::vector<Box> boxes;
    const int code = runIn(box, {"notes", "/w", "/m"}, &boxes);
    faults.disarm();
    EXPECT_EQ(code, 0) << hard;
    EXPECT_EQ(boxes, (std::vector<Box>{{"Error Renaming Output File", describeError("notes", ESTALE),
                                        BoxIcon::Warning}}))
        << hard;
    EXPECT_EQ(box.read("secret"), "root only") << hard;
    EXPECT_EQ(box.names(), (std::vector<std::string>{"notes", "secret"})) << hard;
  }
}

// The folder of the name is opened once: swapped for a link to another
// folder while the chunks are written, it still receives every chunk.
TEST(Races, SplitWritesEveryChunkIntoTheFolderItOpened) {
  fileops::ArmedFaults faults;
  Sandbox box;
  ::mkdir(box.path("sub").c_str(), 0755);
  ::mkdir(box.path("elsewhere").c_str(), 0755);
  box.write("sub/d", "ABCDEFGH");
  faults.beforeNth(Call::Create, 2, [&] {
    ::rename(box.path("sub").c_str(), box.path("real").c_str());
    ::symlink("elsewhere", box.path("sub").c_str());
  });
  std::vector<Box> boxes;
  const int code = runIn(box, {"sub/d", "/j", "2"}, &boxes);
  faults.disarm();
  EXPECT_EQ(code, 1);
  EXPECT_EQ(Sandbox::namesIn(box.path("real")),
            (std::vector<std::string>{"d", "d.001", "d.002", "d.003", "d.004"}));
  EXPECT_TRUE(Sandbox::namesIn(box.path("elsewhere")).empty());
  EXPECT_EQ(box.read("real/d.004"), "GH");
}

// A run ended by a signal leaves no hidden file: neither a partial result
// where the file system has no unnamed files, nor a complete one between
// its link and its exchange; a signal during the commit takes it back.
TEST(Races, ASignalLeavesNoHiddenFile) {
  fileops::ArmedFaults faults;
  const struct {
    const char* name;
    Call fault;  // made to fail with EOPNOTSUPP once, or kCount for none
    Call at;     // the call before which the signal comes
    std::vector<std::string> args;
  } cases[] = {
      {"partial result, named", Call::Create, Call::Write, {"d", "/m"}},
      {"between link and exchange", Call::kCount, Call::Exchange, {"d", "/m"}},
      {"between link and exchange, /w", Call::kCount, Call::Exchange, {"d", "/w", "/m"}},
      {"waiting chunk", Call::Create, Call::Link, {"d", "/j", "1"}},
  };
  for (const auto& c : cases) {
    Sandbox box;
    box.write("d", "AB");
    box.write("d.new", "earlier");
    pid_t child = ::fork();
    if (child == 0) {
      if (c.fault != Call::kCount) faults.failNth(c.fault, 1, EOPNOTSUPP);
      faults.beforeNth(c.at, 1, [] { ::raise(SIGTERM); });
      runIn(box, c.args);
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << c.name;
    EXPECT_FALSE(hasHiddenName(box.dir())) << c.name;
    EXPECT_EQ(box.read("d"), "AB") << c.name;
    EXPECT_EQ(box.read("d.new"), "earlier") << c.name;
  }
}

}  // namespace
