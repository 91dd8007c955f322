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

int scanSwitchArguments(const CommandLine& cmd, std::initializer_list<ScanTarget> targets, std::string& why) {
  std::string notWhat;
  const int values = scanArguments(cmd.args, targets, &notWhat);
  if (values == kRefused) why = aboutSwitch(cmd, notWhat);
  return values;
}

void noteIgnored(const CommandLine& cmd, size_t reads) {
  for (size_t k = reads; k < cmd.args.size(); ++k) showPlainError("bytewarp: ignored argument '" + cmd.args[k] + "'\n");
}

void showRefusal(std::string_view reason) { showPlainError("bytewarp: " + std::string(reason) + "\n"); }

}  // namespace bytewarp
