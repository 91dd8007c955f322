// Tables of whole runs of the built tool: the files before, the arguments,
// and exactly what each run must return, print and leave.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace bytewarp::testing {

using Files = std::map<std::string, std::string>;

struct CliCase {
  const char* name;
  Files before;
  std::vector<std::string> args;
  int exitCode;
  std::string out;
  std::string err;
  Files after;  // exactly the files left, with their contents
};

inline void runCases(const std::vector<CliCase>& cases) {
  for (const auto& c : cases) {
    Sandbox box;
    for (const auto& [n, content] : c.before) box.write(n, content);
    RunOutput o = box.run(c.args);
    EXPECT_EQ(o.exitCode, c.exitCode) << c.name;
    EXPECT_EQ(o.out, c.out) << c.name;
    // A row that expects the usage box alone takes it with any reason
    // before it: the table of refusals checks each reason.
    if (c.err == usageBox())
      EXPECT_TRUE(isRefusal(o.err)) << c.name << ": " << o.err;
    else
      EXPECT_EQ(o.err, c.err) << c.name;
    Files left;
    for (const auto& n : box.names()) left[n] = box.read(n);
    EXPECT_EQ(left, c.after) << c.name;
  }
}

}  // namespace bytewarp::testing
