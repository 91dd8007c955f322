// Runs whole command lines inside the test process, in a private folder,
// collecting the boxes instead of printing them.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/message_box.h"
#include "platform/pieces.h"

namespace bytewarp::testing {

struct Box {
  std::string caption, text;
  BoxIcon icon;
  bool operator==(const Box&) const = default;
};

struct InProcessRun {
  int exitCode = -1;
  std::vector<Box> boxes;
  std::vector<std::string> notes;  // the lines "bytewarp: ..." on standard error, each without its line feed
  std::map<std::string, std::string> files;  // every file left in the folder
};

// Writes `files` into a new folder, runs with `args` there and reads back
// what is left.
InProcessRun runInFolder(const std::vector<std::string>& args, const std::map<std::string, std::string>& files,
                         const StreamOptions& options = {}, const PiecePlan& pieces = {});
// The same with the arguments written as words separated by single blanks.
InProcessRun runInFolder(const char* words, const std::map<std::string, std::string>& files,
                         const StreamOptions& options = {}, const PiecePlan& pieces = {});

class Sandbox;
// Runs a whole command line in the process with the folder of `box` as the
// working folder, collecting the boxes into `boxes` when given.
int runIn(const Sandbox& box, const std::vector<std::string>& args, std::vector<Box>* boxes = nullptr);

}  // namespace bytewarp::testing
