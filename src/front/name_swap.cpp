#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "front/commands.h"
#include "front/format.h"
#include "front/run_frame.h"
#include "platform/file_ops.h"
#include "platform/folder.h"
#include "platform/message_box.h"

namespace bytewarp {
namespace {

// Both names, then why the swap failed: the name a step failed on and the
// system's description of the error.
Outcome swapFailed(const std::string& first, const std::string& second, const std::string& reason) {
  showBox(format("Filenames cannot be swapped :\n\n%s\n%s\n%s", first.c_str(), second.c_str(), reason.c_str()),
          "Bytewarp", BoxIcon::Information);
  return Outcome::Failed;
}

// A name of the swap, held as its folder and its last component there, so
// that a folder renamed or swapped for a link during the swap changes
// nothing.
struct HeldName {
  std::string shown;
  std::shared_ptr<Folder> folder;
  std::string base;
  bool open(const std::string& name, std::string& why) {
    int err = 0;
    shown = name;
    folder = Folder::holding(name, base, err);
    if (!folder) why = reason(err);
    return folder != nullptr;
  }
  bool exists() const {
    struct stat st {};
    return folder->lookUp(base, st, false);
  }
  std::string reason(int err) const { return shown + ": " + std::strerror(err); }
};

// A rename to a name that is free; where it fails, `why` names the name it
// failed on: the one that is taken, or else the one that was to move.
bool move(const HeldName& from, const HeldName& to, std::string& why) {
  if (fileops::renameToFreeName(from.folder->fd(), from.base, to.folder->fd(), to.base)) return true;
  const int err = fileops::lastError();
  why = err == EEXIST ? to.reason(err) : from.reason(err);
  return false;
}

// An undo that fails leaves a file under another name: the user is told
// where it is.
void undo(const HeldName& from, const HeldName& to) {
  std::string why;
  if (!move(from, to, why)) failWith("Error Renaming Output File", from.shown, fileops::lastError());
}

}  // namespace

Outcome swapNames(const CommandLine& cmd, std::span<const std::string> names) {
  // "-" names standard input, which has no name to swap.
  if (names.empty()) return showUsageText("/n needs two file names");
  if (names[0].empty()) return showUsageText("/n: the first name is empty");
  if (names.size() > 2) return showUsageText(format("/n takes two names, not %zu", names.size()));
  if (names[0] == "-" || (names.size() == 2 && names[1] == "-"))
    return showUsageText("/n: standard input has no name to swap");
  const std::string& first = names[0];
  // No second name: nothing is renamed.
  if (names.size() < 2 || names[1].empty()) return swapFailed(first, "", "a second name is needed");
  const std::string& second = names[1];
  HeldName a, b, temporary;
  std::string why;
  if (!a.open(first, why) || !b.open(second, why) || !temporary.open(first + ".new", why))
    return swapFailed(first, second, why);

  if (cmd.dryRun) {
    // Only what the renames would find: both names, and no NAME.new.
    if (!a.exists()) return swapFailed(first, second, a.reason(ENOENT));
    if (!b.exists()) return swapFailed(first, second, b.reason(ENOENT));
    if (temporary.exists()) return swapFailed(first, second, temporary.reason(EEXIST));
    return Outcome::Done;
  }
  // No rename replaces an existing file, and a failed step undoes the
  // earlier ones, so every name holds what it held before.
  if (!move(a, temporary, why)) return swapFailed(first, second, why);
  if (!move(b, a, why)) {
    undo(temporary, a);
    return swapFailed(first, second, why);
  }
  if (!move(temporary, b, why)) {
    undo(a, b);
    undo(temporary, a);
    return swapFailed(first, second, why);
  }
  return Outcome::Done;
}

}  // namespace bytewarp
