#include <cerrno>
#include <sys/stat.h>

#include "front/commands.h"
#include "front/format.h"
#include "front/run_frame.h"
#include "platform/file_ops.h"
#include "platform/folder.h"
#include "platform/message_box.h"

namespace bytewarp {
namespace {

Outcome swapFailed(const std::string& first, const std::string& second) {
  showBox(format("Filenames cannot be swapped :\n\n%s\n%s", first.c_str(), second.c_str()), "Bytewarp",
          BoxIcon::Information);
  return Outcome::Failed;
}

// A name of the swap, held as its folder and its last component there, so
// that a folder renamed or swapped for a link during the swap changes
// nothing.
struct HeldName {
  std::string shown;
  std::shared_ptr<Folder> folder;
  std::string base;
  bool open(const std::string& name) {
    int err = 0;
    shown = name;
    folder = Folder::holding(name, base, err);
    return folder != nullptr;
  }
  bool exists() const {
    struct stat st {};
    return folder->lookUp(base, st, false);
  }
};

bool move(const HeldName& from, const HeldName& to) {
  return fileops::renameToFreeName(from.folder->fd(), from.base, to.folder->fd(), to.base);
}

// An undo that fails leaves a file under another name: the user is told
// where it is.
void undo(const HeldName& from, const HeldName& to) {
  if (!move(from, to)) failWith("Error Renaming Output File", from.shown, fileops::lastError());
}

}  // namespace

Outcome swapNames(const CommandLine& cmd, std::span<const std::string> names) {
  // "-" names standard input, which has no name to swap.
  if (names.empty() || names[0].empty() || names.size() > 2 || names[0] == "-" || (names.size() == 2 && names[1] == "-"))
    return showUsageText();
  const std::string& first = names[0];
  if (names.size() < 2) return swapFailed(first, "");  // no second name: nothing is renamed
  const std::string& second = names[1];
  HeldName a, b, temporary;
  if (!a.open(first) || !b.open(second) || !temporary.open(first + ".new")) return swapFailed(first, second);

  if (cmd.dryRun) {
    // Only what the renames would find: both names, and no NAME.new.
    const bool possible = a.exists() && b.exists() && !temporary.exists();
    return possible ? Outcome::Done : swapFailed(first, second);
  }
  // No rename replaces an existing file, and a failed step undoes the
  // earlier ones, so every name holds what it held before.
  if (!move(a, temporary)) return swapFailed(first, second);
  if (!move(b, a)) {
    undo(temporary, a);
    return swapFailed(first, second);
  }
  if (!move(temporary, b)) {
    undo(a, b);
    undo(temporary, a);
    return swapFailed(first, second);
  }
  return Outcome::Done;
}

}  // namespace bytewarp
