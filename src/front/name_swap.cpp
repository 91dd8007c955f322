#include <fcntl.h>
#include <sys/stat.h>

#include "front/commands.h"
#include "front/format.h"
#include "front/run_frame.h"
#include "platform/file_ops.h"
#include "platform/message_box.h"

namespace bytewarp {
namespace {

Outcome swapFailed(const std::string& first, const std::string& second) {
  showBox(format("Filenames cannot be swapped :\n\n%s\n%s", first.c_str(), second.c_str()), "Bytewarp",
          BoxIcon::Information);
  return Outcome::Failed;
}

}  // namespace

Outcome swapNames(RunState& s, std::span<const std::string> names) {
  // "-" names standard input, which has no name to swap.
  if (names.empty() || names[0].empty() || names.size() > 2 || names[0] == "-" || (names.size() == 2 && names[1] == "-"))
    return showUsage(s);
  const std::string& first = names[0];
  if (names.size() < 2) return swapFailed(first, "");  // no second name: nothing is renamed
  const std::string& second = names[1];
  const std::string temporary = first + ".new";

  if (s.dryRun) {
    // Only what the renames would find: both names, and no NAME.new.
    struct stat st {};
    const bool possible = fileops::statWithin(AT_FDCWD, first, st, false) &&
                          fileops::statWithin(AT_FDCWD, second, st, false) &&
                          !fileops::statWithin(AT_FDCWD, temporary, st, false);
    return possible ? Outcome::Done : swapFailed(first, second);
  }
  // No rename replaces an existing file, and a failed step undoes the
  // earlier ones, so every name holds what it held before.
  if (!fileops::renameNoReplace(first, temporary)) return swapFailed(first, second);
  if (!fileops::renameNoReplace(second, first)) {
    fileops::renameNoReplace(temporary, first);
    return swapFailed(first, second);
  }
  if (!fileops::renameNoReplace(temporary, second)) {
    fileops::renameNoReplace(first, second);
    fileops::renameNoReplace(temporary, first);
    return swapFailed(first, second);
  }
  return Outcome::Done;
}

}  // namespace bytewarp
