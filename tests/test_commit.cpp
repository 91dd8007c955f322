// The names a run makes are put in place together or not at all: every
// step of the commit made to fail, and the run killed at every step, leave
// the folder as it was, or as it was once the next run on the name is done.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "e2e_support.h"
#include "in_process.h"
#include "platform/file_ops.h"

using namespace bytewarp;
using namespace bytewarp::testing;
using fileops::Call;

namespace {

using Files = std::map<std::string, std::string>;

Files filesIn(const Sandbox& box) {
  Files f;
  for (const auto& n : box.names()) f[n] = box.read(n);
  return f;
}

// The boxes a run shows, as "caption|text" one after the other.
std::string shown(const std::vector<Box>& boxes) {
  std::string all;
  for (const Box& b : boxes) all += b.caption + "|" + b.text;
  return all;
}

struct Scenario {
  const char* name;
  std::vector<std::string> args;
  Files before;
  Call preFault = Call::kCount;  // failed once with EOPNOTSUPP first: files get hidden names from the start
};

std::string records(std::initializer_list<int> offsets) {
  std::string r;
  int k = 0;
  for (int at : offsets) {
    char line[64];
    std::snprintf(line, sizeof line, "\r\n#%6d:%8X =%9d", ++k, at, at);
    r += line;
  }
  return r;
}

const Scenario kScenarios[] = {
    {"backup, result and index replace their names",
     {"--backup", "d", "/w", "/a", "B", "x"},
     {{"d", "ABAB"}, {"d~", "old backup"}, {"d_index.txt", "old index"}}},
    {"a split over old and free chunk names", {"d", "/j", "1"}, {{"d", "ABC"}, {"d.002", "old chunk"}}},
    {"chunks with hidden names from the start", {"d", "/j", "1"}, {{"d", "ABC"}, {"d.002", "old chunk"}}, Call::Create},
    {"one result over an old one", {"d", "/m"}, {{"d", "AB"}, {"d.new", "old result"}}},
};

// What `runs` whole runs leave, one after the other, from the same files.
Files wholeSet(const Scenario& sc, int runs = 1) {
  Sandbox box;
  for (const auto& [n, content] : sc.before) box.write(n, content);
  for (int i = 0; i < runs; ++i) EXPECT_EQ(runIn(box, sc.args), 1) << sc.name;
  return filesIn(box);
}

TEST(Commit, EveryFailedStepLeavesTheFolderAsItWas) {
  fileops::ArmedFaults faults;
  const Call steps[] = {Call::Exchange, Call::Link, Call::Delete, Call::Rename, Call::Sync, Call::Write};
  for (const Scenario& sc : kScenarios) {
    const Files after = wholeSet(sc);
    ASSERT_NE(after, sc.before) << sc.name;
    for (Call step : steps) {
      for (int n = 1; n <= 12; ++n) {
        Sandbox box;
        for (const auto& [name, content] : sc.before) box.write(name, content);
        if (sc.preFault != Call::kCount) faults.failNth(sc.preFault, 1, EOPNOTSUPP);
        faults.failNth(step, n, EIO);
        std::vector<Box> boxes;
        const int code = runIn(box, sc.args, &boxes);
        faults.disarm();
        const std::string where = std::string(sc.name) + ", call " + std::to_string(static_cast<int>(step)) +
                                  " #" + std::to_string(n) + ": " + shown(boxes);
        if (code == 1) {
          // Past the point of no return a failed drop leaves the journal,
          // and the next run on the name removes what is left.
          runIn(box, {"-q", "d", "/z", "-0"});
          EXPECT_EQ(filesIn(box), after) << where;
        } else {
          EXPECT_EQ(filesIn(box), sc.before) << where;
        }
      }
    }
  }
}

// The backup takes the original first: where it cannot, nothing is replaced.
TEST(Commit, ABackupThatCannotBeMadeReplacesNothing) {
  fileops::ArmedFaults faults;
  Sandbox box;
  const Files before{{"d", "ABAB"}, {"d~", "old backup"}};
  for (const auto& [n, content] : before) box.write(n, content);
  faults.failNth(Call::Exchange, 1, EPERM);
  std::vector<Box> boxes;
  EXPECT_EQ(runIn(box, {"--backup", "d", "/w", "/m"}, &boxes), 0);
  faults.disarm();
  EXPECT_EQ(shown(boxes), "Error Renaming Output File|d~: Operation not permitted\n");
  EXPECT_EQ(filesIn(box), before);
}

// Killed before any step of the commit, or between any two, a run leaves
// every old file's bytes in the folder until its new set stands; the next
// run on the name puts the old set back, or drops what the standing set
// replaced, and makes its own whole.
TEST(Commit, AKilledRunIsPutBackByTheNext) {
  fileops::ArmedFaults faults;
  Files split{{"d", std::string(50, 'x')}};
  for (int k = 1; k <= 50; k += 2) split["d." + std::string(k < 10 ? "00" : "0") + std::to_string(k)] = "old " + std::to_string(k);
  for (int k = 0; k < 50; ++k) split["d"][static_cast<size_t>(k)] = static_cast<char>('A' + k % 26);
  const Scenario kills[] = {
      {"a split into 50 chunks", {"d", "/j", "1"}, split},
      {"a backup, result and index", {"--backup", "d", "/w", "/a", "B", "x"},
       {{"d", "ABAB"}, {"d~", "old backup"}, {"d_index.txt", "old index"}}},
      {"a backup that already is the input", {"--backup", "d", "/w", "/m"}, {{"d", "AB"}}},
      {"one name in place", {"d", "/w", "/m"}, {{"d", "AB"}}},
  };
  const Call steps[] = {Call::Link, Call::Exchange, Call::Rename, Call::Delete, Call::Write, Call::Sync};
  for (const Scenario& sc : kills) {
    const Files after = wholeSet(sc), twice = wholeSet(sc, 2);
    for (Call step : steps) {
      for (int n = 1; n <= 60; n += (n < 8 ? 1 : 7)) {
        Sandbox box;
        for (const auto& [name, content] : sc.before) box.write(name, content);
        if (std::string(sc.name) == "a backup that already is the input") {
          ASSERT_EQ(::link(box.path("d").c_str(), box.path("d~").c_str()), 0);
        }
        const Files before = filesIn(box);
        pid_t child = ::fork();
        if (child == 0) {
          faults.beforeNth(step, n, [] { ::raise(SIGKILL); });
          runIn(box, sc.args);
          ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        const std::string where = std::string(sc.name) + ", before call " + std::to_string(static_cast<int>(step)) +
                                  " #" + std::to_string(n);
        if (!WIFSIGNALED(status)) continue;  // the run made fewer such calls
        // Every old file's bytes are still in the folder, or the new set
        // stood already and only the files it replaced were being dropped.
        const Files now = filesIn(box);
        std::vector<std::string> contents;
        for (const auto& [name, content] : now) contents.push_back(content);
        bool oldKept = true, newStands = true;
        for (const auto& [name, content] : before)
          oldKept = oldKept && std::find(contents.begin(), contents.end(), content) != contents.end();
        for (const auto& [name, content] : after) newStands = newStands && now.count(name) && now.at(name) == content;
        EXPECT_TRUE(oldKept || newStands) << where;
        // One more run: one whole set, and no hidden file. Where the set
        // stood for good, the next run edits the new files.
        EXPECT_EQ(runIn(box, sc.args), 1) << where;
        const Files again = filesIn(box);
        EXPECT_TRUE((oldKept && again == after) || (newStands && again == twice)) << where;
      }
    }
  }
}

// A file system that cannot swap two names gets its names replaced one
// after the other, as plain renames do.
TEST(Commit, WithoutExchangeNamesAreReplacedInTurn) {
  fileops::ArmedFaults faults;
  for (int n = 1; n <= 3; ++n) {
    Sandbox box;
    for (const auto& [name, content] : Files{{"d", "ABAB"}, {"d~", "old"}, {"d_index.txt", "old"}})
      box.write(name, content);
    faults.failNth(Call::Exchange, n, EINVAL);
    EXPECT_EQ(runIn(box, {"--backup", "d", "/w", "/a", "B"}), 1) << n;
    faults.disarm();
    EXPECT_EQ(filesIn(box), (Files{{"d", "AA"}, {"d~", "ABAB"}, {"d_index.txt", records({1, 3})}})) << n;
  }
}

// A name that already holds the input (a backup made by hand as a hard
// link) is left as it is, and no hidden name stays behind.
TEST(Commit, ABackupNameThatIsTheInputStays) {
  Sandbox box;
  box.write("d", "AB");
  ASSERT_EQ(::link(box.path("d").c_str(), box.path("d~").c_str()), 0);
  EXPECT_EQ(runIn(box, {"-q", "--backup", "d", "/w", "/m"}), 1);
  EXPECT_EQ(filesIn(box), (Files{{"d", "\xBE\xBD"}, {"d~", "AB"}}));
}

// What stands at the journal's name: a journal cut short before its first
// entry lists nothing and goes; anything else is no journal of the tool's,
// and the run refuses rather than guess.
TEST(Commit, WhatStandsAtTheJournalsName) {
  const struct {
    const char* content;
    int exitCode;
    Files after;
  } cases[] = {
      {"", 1, {{"d", "AB"}, {"d.new", "\xBE\xBD"}}},
      {"bytewarp jour", 1, {{"d", "AB"}, {"d.new", "\xBE\xBD"}}},
      {"notes of my own", 0, {{"d", "AB"}, {".d.bytewarp", "notes of my own"}}},
  };
  for (const auto& c : cases) {
    Sandbox box;
    box.write("d", "AB");
    box.write(".d.bytewarp", c.content);
    std::vector<Box> boxes;
    EXPECT_EQ(runIn(box, {"-q", "d", "/m"}, &boxes), c.exitCode) << c.content;
    EXPECT_EQ(filesIn(box), c.after) << c.content;
    if (c.exitCode == 0) {
      EXPECT_EQ(shown(boxes), "Error Renaming Output File|.d.bytewarp: Bad message\n");
    }
  }
}

}  // namespace
