// A file the tool writes where nobody else can see it: without a name (or
// under a fresh hidden one that the run's journal lists) in the folder it
// is meant for, and readable by its owner only. It takes its name only
// through a CommitSet, together with every other file of its run. A file
// that is not committed is removed when the object goes, and a hidden name
// also when the run is ended by a signal it can catch.
#pragma once

#include <memory>
#include <string>
#include <sys/stat.h>

#include "platform/folder.h"
#include "platform/journal.h"

namespace bytewarp {

class CommitSet;

class PrivateFile {
 public:
  // A new file in `folder` that is meant to be named `base`; a hidden name
  // it needs is noted in `journal` first. Null with `err` set on failure;
  // a folder standing at the name gives EISDIR, a name the folder does not
  // take ENAMETOOLONG.
  static std::unique_ptr<PrivateFile> create(std::shared_ptr<Folder> folder, const std::string& base,
                                             std::shared_ptr<Journal> journal, int& err);
  // What create checks before it makes anything, and whether the folder
  // takes new names at all: a dry run's rehearsal.
  static bool mayCreate(const Folder& folder, const std::string& base, int& err);
  // A file in `folder` that is never committed: scratch space that goes
  // with the object (or with the process).
  static std::unique_ptr<PrivateFile> scratch(std::shared_ptr<Folder> folder, int& err);
  // A second name for the open file `fd` (described by `st`), which the
  // commit gives it as `base`: a copy that costs nothing, such as a backup.
  // Made at once under a hidden name, so that a file system without hard
  // links refuses it before any work.
  static std::unique_ptr<PrivateFile> linkOf(int fd, const struct stat& st, std::shared_ptr<Folder> folder,
                                             const std::string& base, std::shared_ptr<Journal> journal, int& err);
  ~PrivateFile();
  PrivateFile(const PrivateFile&) = delete;
  PrivateFile& operator=(const PrivateFile&) = delete;

  // The open file, or -1 once it is parked or committed.
  int fd() const { return fd_; }
  const std::string& base() const { return base_; }

  // Gives the file a hidden name and closes it, so that a file waiting for
  // its commit holds no descriptor. False with `err` set.
  bool park(int& err);

 private:
  friend class CommitSet;
  PrivateFile() = default;
  bool open(int& err);
  bool nameIt(int& err);
  bool closeIt(int& err);
  bool describe(int& err);

  std::shared_ptr<Folder> folder_;
  std::shared_ptr<Journal> journal_;
  std::string base_;
  int fd_ = -1;
  std::string tempName_;  // the file's hidden name, if it has one
  bool settled_ = false;  // its names belong to the commit now
  struct stat self_ {};
};

}  // namespace bytewarp
