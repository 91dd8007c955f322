#include <cerrno>
#include <cstring>

#include "front/arguments.h"
#include "front/commands.h"
#include "front/help.h"
#include "front/options.h"
#include "front/run_frame.h"
#include "front/switches.h"
#include "platform/message_box.h"
#include "platform/progress_line.h"

namespace bytewarp {
namespace {

// A switch token: "/" and at least one more character, which is the letter;
// the rest of the token is ignored.
bool readSwitch(std::span<const std::string> args, size_t at, int32_t& letter) {
  if (at >= args.size() || args[at].size() < 2 || args[at][0] != '/') return false;
  letter = static_cast<unsigned char>(args[at][1]);
  return true;
}

// Why there is no switch where one is read: `after` is what stands before it.
std::string noSwitch(std::span<const std::string> args, size_t at, const std::string& after) {
  if (at >= args.size()) return "a switch is needed after " + after;
  return "'" + args[at] + "' is not a switch";
}

// The edit or the swap named by the arguments after the options.
Outcome runFrom(RunState& s, std::span<const std::string> args) {
  // --overwrite is a way of /o and /x alone.
  if (!args.empty() && args[0] == "/n")
    return s.cmd.patch ? showUsage(s, "--overwrite goes with /o or /x only") : swapNames(s.cmd, args.subspan(1));
  if (args.empty()) return showUsage(s, "a file name is needed");
  if (args[0].empty()) return showUsage(s, "the file name is empty");
  s.cmd.filter = args[0] == "-";

  // The name is taken whole, whatever it holds. Empty arguments before the
  // switch and around /w count for nothing; after the switch every argument
  // keeps its place, an empty one too.
  s.cmd.inputName = args[0];
  s.cmd.outputName = s.cmd.inputName + ".new";
  size_t at = 1;
  auto nextSwitch = [&] {
    while (at < args.size() && args[at].empty()) ++at;
    return readSwitch(args, at++, s.cmd.switchLetter);
  };
  if (!nextSwitch()) return showUsage(s, noSwitch(args, at - 1, "the name '" + s.cmd.inputName + "'"));
  if (s.cmd.switchLetter == 'w') {
    s.cmd.overwrite = true;
    if (!nextSwitch()) return showUsage(s, noSwitch(args, at - 1, "/w"));
  }
  const std::string typedSwitch = args[at - 1];
  s.cmd.args.assign(args.begin() + static_cast<std::ptrdiff_t>(at), args.end());
  s.cmd.op = findSwitch(s.cmd.switchLetter);
  if (s.cmd.patch && (!s.cmd.op || s.cmd.op->engine != runInsertAtOffset))
    return showUsage(s, "--overwrite goes with /o or /x only");
  // A filter has no file to replace, to split or to resize.
  if (s.cmd.filter && s.cmd.overwrite) return showUsage(s, "/w needs a named file, not standard input");
  if (s.cmd.filter && s.cmd.op && !s.cmd.op->filterMay)
    return showUsage(s, typedSwitch.substr(0, 2) + " needs a named file, not standard input");

  auto progress = ProgressLine::onTerminal();
  s.in.progress = progress.get();
  if (!openFiles(s)) return Outcome::Failed;
  return s.cmd.op ? s.cmd.op->engine(s) : showUsage(s, "'" + typedSwitch + "' is not a switch");
}

// The help or the version, once it is written out; a failed write is an
// error, and a reader that went away ends the run quietly, as it ends a
// filter.
Outcome printPlain(std::string_view text) {
  const int err = showPlain(text);
  if (err == 0) return Outcome::Informed;
  if (err != EPIPE) showPlainError(std::string("bytewarp: write error: ") + std::strerror(err) + "\n");
  return Outcome::Failed;
}

// The whole run, as an outcome.
Outcome runAll(RunState& s, std::span<const std::string> args) {
  const OptionScan scan = readOptions(args, s.cmd);
  switch (scan.action) {
    case OptionScan::Action::Help: return printPlain(kHelpText);
    case OptionScan::Action::Version: return printPlain("bytewarp " BYTEWARP_VERSION "\n");
    case OptionScan::Action::Refused: return showUsage(s, scan.reason);
    case OptionScan::Action::Run: break;
  }
  return runFrom(s, args.subspan(scan.nameAt));
}

}  // namespace

int runCommand(std::span<const std::string> args, const StreamOptions& options, const PiecePlan& pieces) {
  RunState s;
  s.streamOptions = options;
  s.pieces = pieces;
  const Outcome outcome = runAll(s, args);
  return exitCodeFor(outcome, s.cmd.posixExit);
}

}  // namespace bytewarp
