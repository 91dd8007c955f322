// The list of the hidden names a run gives its files while it makes and
// commits them, kept beside them under a name derived from the input's
// (".NAME.bytewarp"). A run killed at any point leaves every old file in
// its folder, under its own name or under a hidden name the journal lists;
// the next run on NAME reads the journal first and puts the old set back.
//
// The journal is written before the first hidden name it lists exists, and
// held under a lock for as long as its run lives, so that a journal whose
// lock can be taken belongs to a run that is gone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>

#include "platform/folder.h"

namespace bytewarp {

class Journal {
 public:
  // The journal of the input `name` in `home`; nothing is written before
  // the first note.
  Journal(std::shared_ptr<Folder> home, std::string name);
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // Notes, before it happens, that the file `ino` is about to stand in
  // `folder` under `hidden` (empty where it takes `finalName` straight
  // away) on its way to `finalName`. False with `err` set.
  bool note(const Folder& folder, const std::string& finalName, const std::string& hidden, ino_t ino, int& err);
  // Makes what is noted durable.
  bool sync(int& err);
  // Marks the whole set as standing: from now on a recovery only removes
  // the hidden names, which hold the files that were replaced. Without
  // `standing`, marks it as being put in place again.
  bool mark(bool standing, int& err);
  // Removes the journal once no hidden name of the run is left (unless it
  // is kept), and ends the run's hold of it.
  void remove();
  // Keeps the journal when the object goes: something could not be put
  // back, and the next run is to try again.
  void keep() { keep_ = true; }
  bool used() const { return fd_ >= 0; }
  const std::string& name() const { return name_; }

  // Where a run on the same name was killed, puts back what it left:
  // names it made are removed and files it replaced swapped back, or, once
  // its set stood, the files it replaced are dropped. A journal still held
  // by a live run is left to it. False with `err` where something could not
  // be put back; the journal then stays for the next run.
  bool recoverLeftover(int& err);

 private:
  bool create(int& err);
  bool append(const std::string& bytes, int& err);

  std::shared_ptr<Folder> home_;
  std::string name_;  // the journal's own name in `home_`
  int fd_ = -1;
  int64_t length_ = 0;
  bool keep_ = false;
};

}  // namespace bytewarp
