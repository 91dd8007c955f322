/*
 * Runs the tool's command dispatcher inside the test process. The given files go into a Sandbox,
 * and the working folder is switched into it around runCommand and then restored. A sink installed
 * with setBoxSink captures the message boxes. runInFolder sorts the captured text into boxes and
 * notes and reads back every file left; runIn only collects boxes.
 */
#include "in_process.h"

#include <unistd.h>

#include "e2e_support.h"
#include "front/commands.h"

namespace bytewarp::testing {

InProcessRun runInFolder(const std::vector<std::string>& args, const std::map<std::string, std::string>& files,
                         const StreamOptions& options, const PiecePlan& pieces) {
  Sandbox box;
  for (const auto& [name, content] : files) box.write(name, content);
  InProcessRun run;
  // A caption-less text that starts with "bytewarp: " and ends in a line feed is a note, kept
  // without its line feed; anything else is a box.
  setBoxSink([&run](std::string_view text, std::string_view caption, BoxIcon icon) {
    if (caption.empty() && text.starts_with("bytewarp: ") && text.ends_with('\n'))
      run.notes.emplace_back(text.substr(0, text.size() - 1));
    else
      run.boxes.push_back({std::string(caption), std::string(text), icon});
  });
  char here[4096];
  // When the folder cannot be saved or entered, exitCode keeps its default of -1.
  if (!::getcwd(here, sizeof here) || ::chdir(box.dir().c_str()) != 0) return run;
  run.exitCode = runCommand(args, options, pieces);
  // A failed return to the saved folder gives -2 in place of the command's code.
  if (::chdir(here) != 0) run.exitCode = -2;
  setBoxSink({});
  for (const auto& name : box.names()) run.files[name] = box.read(name);
  return run;
}

InProcessRun runInFolder(const char* words, const std::map<std::string, std::string>& files,
                         const StreamOptions& options, const PiecePlan& pieces) {
  std::vector<std::string> args;
  // Splits at each single blank: "a  b" gives "a", "", "b", a trailing blank adds nothing, and an
  // empty string gives no arguments.
  for (const char* p = words; *p != '\0';) {
    const char* end = p;
    while (*end != '\0' && *end != ' ') ++end;
    args.emplace_back(p, end);
    p = *end == ' ' ? end + 1 : end;
  }
  return runInFolder(args, files, options, pieces);
}

int runIn(const Sandbox& box, const std::vector<std::string>& args, std::vector<Box>* boxes) {
  setBoxSink([boxes](std::string_view text, std::string_view caption, BoxIcon icon) {
    if (boxes) boxes->push_back({std::string(caption), std::string(text), icon});
  });
  char here[4096];
  if (!::getcwd(here, sizeof here) || ::chdir(box.dir().c_str()) != 0) return -1;
  const int code = runCommand(args, {3, false});
  if (::chdir(here) != 0) return -2;
  setBoxSink({});
  return code;
}

}  // namespace bytewarp::testing
