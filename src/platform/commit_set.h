// The names one run makes, put in place together or not at all: the
// result, the index, every chunk and the backup.
//
// Each file first stands under a hidden name that the run's journal lists.
// A free name then takes its file by a rename that never replaces; a taken
// one swaps it in (RENAME_EXCHANGE), so that what the name held is still at
// hand under the hidden name. Should any step fail, or a signal come, the
// names already changed are changed back and the folder is as it was. Only
// once the whole set stands are the replaced files dropped.
#pragma once

#include <memory>
#include <vector>
#include <sys/stat.h>

#include "platform/journal.h"
#include "platform/private_file.h"

namespace bytewarp {

class CommitSet {
 public:
  // With `durable` the folder is synced once the set stands (the caller
  // syncs the files' bytes before).
  CommitSet(std::shared_ptr<Journal> journal, bool durable);

  // Adds a file, in the order the names are to be given. With `expected`,
  // the name must still hold that file (a link there is not followed) when
  // it is replaced, and is never made anew.
  void add(PrivateFile& file, const struct stat* expected = nullptr);

  // Puts every file under its name, or none. False with `err` set and the
  // file whose step failed in `failed` (ESTALE where a name no longer held
  // the file expected).
  bool commit(int& err, const PrivateFile*& failed);

 private:
  enum class Step { Waiting, Linked, Renamed, Exchanged, Replaced, AlreadyThere };
  struct Item {
    PrivateFile* file;
    const struct stat* expected;
    bool taken = false;   // the name holds something to be replaced
    bool direct = false;  // takes a free name straight from its unnamed file
    Step step = Step::Waiting;
  };

  bool prepare(Item& item, int& err);
  bool place(Item& item, int& err);
  bool dropReplaced(int& err);
  void undo();
  void settleAll();

  std::shared_ptr<Journal> journal_;
  bool durable_;
  std::vector<Item> items_;
};

}  // namespace bytewarp
