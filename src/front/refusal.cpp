/*
 * Builds the one-line messages about a switch's arguments and prints them. Each reason gets the
 * switch as a prefix, for example "/z: ", and then "bytewarp: " before it is shown. Control
 * characters are escaped so that each message stays on one line.
 */
#include "front/refusal.h"

#include "platform/message_box.h"

namespace bytewarp {

std::string switchName(const CommandLine& cmd) { return std::string{'/', static_cast<char>(cmd.switchLetter)}; }

std::string aboutSwitch(const CommandLine& cmd, std::string_view what) {
  return switchName(cmd) + ": " + std::string(what);
}

std::string switchNeeds(const CommandLine& cmd, std::string_view what) {
  return switchName(cmd) + " needs " + std::string(what);
}

// Passes the count from scanArguments through unchanged and sets why only on kRefused, so callers
// check kRefused before the count.
int scanSwitchArguments(const CommandLine& cmd, std::initializer_list<ScanTarget> targets, std::string& why) {
  std::string notWhat;
  const int values = scanArguments(cmd.args, targets, &notWhat);
  if (values == kRefused) why = aboutSwitch(cmd, notWhat);
  return values;
}

namespace {

// One line whatever the arguments in it hold: control characters are
// shown as escapes (a line feed as \n).
std::string oneLine(std::string_view text) {
  static const char hex[] = "0123456789abcdef";
  std::string line;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // Non-printing bytes become a backslash-x escape, high nibble first: 0x7f prints as \x7f.
    if (c == '\n') line += "\\n";
    else if (c == '\t') line += "\\t";
    else if (b < 0x20 || b == 0x7f) line += std::string("\\x") + hex[b >> 4] + hex[b & 15];
    else line += c;
  }
  return line;
}

}  // namespace

// Here reads is the number of arguments the switch consumed. With reads 2 and four arguments, each
// of the last two gets its own line.
void noteIgnored(const CommandLine& cmd, size_t reads) {
  for (size_t k = reads; k < cmd.args.size(); ++k)
    showPlainError("bytewarp: " + oneLine("ignored argument '" + cmd.args[k] + "'") + "\n");
}

void showRefusal(std::string_view reason) { showPlainError("bytewarp: " + oneLine(reason) + "\n"); }

}  // namespace bytewarp
