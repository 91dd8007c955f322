// A file the tool writes where nobody else can see it: without a name (or
// under a fresh hidden one) in the folder it is meant for, and readable by
// its owner only. Once complete it takes its name in one step: a link where
// the name is free, a rename where it replaces something, so the name holds
// either what it held before or the whole result, and a link standing at the
// name is replaced, never written through. A file that is not committed is
// removed when the object goes, and a hidden name also when the run is
// ended by a signal it can catch.
#pragma once

#include <memory>
#include <string>
#include <sys/stat.h>

#include "platform/folder.h"

namespace bytewarp {

class PrivateFile {
 public:
  // A new file in `folder` that is meant to be named `base`. Null with `err`
  // set on failure; a folder standing at the name gives EISDIR, a name the
  // folder does not take ENAMETOOLONG.
  static std::unique_ptr<PrivateFile> create(std::shared_ptr<Folder> folder, const std::string& base, int& err);
  // A file in `folder` that is never committed: scratch space that goes
  // with the object (or with the process).
  static std::unique_ptr<PrivateFile> scratch(std::shared_ptr<Folder> folder, int& err);
  // A hidden second name in `folder` for the open file `fd`, which commit
  // moves to `base`: a copy that costs nothing, such as a backup.
  static std::unique_ptr<PrivateFile> linkOf(int fd, std::shared_ptr<Folder> folder, const std::string& base,
                                             int& err);
  ~PrivateFile();
  PrivateFile(const PrivateFile&) = delete;
  PrivateFile& operator=(const PrivateFile&) = delete;

  // The open file, or -1 once it is parked or committed.
  int fd() const { return fd_; }
  const std::string& base() const { return base_; }

  // Gives the file a hidden name and closes it, so that a file waiting for
  // its commit holds no descriptor. False with `err` set.
  bool park(int& err);

  // Puts the file under its name, replacing whatever the name holds. With
  // `expected`, only while the name still leads (without following a link)
  // to that file: otherwise nothing is replaced and `err` is ESTALE. With
  // `durable` the folder is synced after the rename (the caller syncs the
  // bytes before). False with `err` set when the name still holds what it
  // held before.
  bool commit(bool durable, int& err, const struct stat* expected = nullptr);
  // Takes back a commit that gave a free name, where the name still holds
  // this file, so that a run failing after it leaves the name free again.
  // A commit that replaced something cannot be taken back.
  void withdraw();

 private:
  PrivateFile() = default;
  bool open(int& err);
  bool nameIt(int& err);
  bool closeIt(int& err);

  std::shared_ptr<Folder> folder_;
  std::string base_;
  int fd_ = -1;
  std::string tempName_;  // the file's hidden name, if it has one
  bool committed_ = false;
  bool tookFreeName_ = false;  // committed by a link to a name that was free
  struct stat self_ {};
};

}  // namespace bytewarp
