// Chunk names past 999 chunks: every number takes as many digits as the
// count, so that the names sort, and join, in order.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "e2e_support.h"
#include "in_process.h"

using namespace bytewarp::testing;

namespace {

std::string bytesOf(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('A' + i % 26);
  return s;
}

// Splits `size` bytes into chunks of one byte in a child whose descriptors
// are at most `descriptors` (0: as they are), and checks every name.
void splitAndCheck(size_t size, int digits, rlim_t descriptors) {
  const std::string data = bytesOf(size);
  Sandbox box;
  box.write("d", data);
  const pid_t child = ::fork();
  if (child == 0) {
    const rlimit few{descriptors, descriptors};
    if (descriptors != 0 && ::setrlimit(RLIMIT_NOFILE, &few) != 0) ::_exit(99);
    ::_exit(runIn(box, {"-q", "d", "/j", "1"}));
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << size;
  EXPECT_EQ(WEXITSTATUS(status), 1) << size;
  // The names in their sorted order hold the input in its order, and
  // nothing else is left (no hidden name, no list of them).
  const std::vector<std::string> names = box.names();
  ASSERT_EQ(names.size(), size + 1) << size;
  EXPECT_EQ(names.front(), "d");
  std::string joined;
  for (size_t k = 1; k < names.size(); ++k) {
    EXPECT_EQ(names[k].size(), 2u + static_cast<size_t>(digits)) << names[k];
    joined += box.read(names[k]);
  }
  EXPECT_EQ(joined, data) << size;
  EXPECT_EQ(names[1], "d." + std::string(static_cast<size_t>(digits) - 1, '0') + "1");
  EXPECT_EQ(names.back(), "d." + std::to_string(size));
}

TEST(SplitNames, UpTo999ChunksThreeDigits) { splitAndCheck(999, 3, 0); }

TEST(SplitNames, PastThemAsManyDigitsAsTheCount) { splitAndCheck(1000, 4, 0); }

// With few descriptors the chunks wait under hidden names, and all take
// their names together.
TEST(SplitNames, ManyChunksWithFewDescriptors) { splitAndCheck(1200, 4, 64); }

}  // namespace
