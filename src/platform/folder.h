// A folder held open for the whole run. Every name the run makes, replaces
// or checks is looked up relative to it, so a folder that is renamed, or
// replaced by a link, while the run goes on cannot send a file elsewhere.
#pragma once

#include <memory>
#include <string>
#include <sys/stat.h>

namespace bytewarp {

class Folder {
 public:
  // Opens the folder that holds `name` (what comes before its last slash,
  // "." where it has none) and gives the last component in `base`. A name
  // that ends in a slash names a folder: EISDIR.
  static std::shared_ptr<Folder> holding(const std::string& name, std::string& base, int& err);
  // Opens `path` itself as a folder.
  static std::shared_ptr<Folder> at(const std::string& path, int& err);
  // Where `base` in `folder` is a symbolic link, follows it link by link,
  // each read relative to the folder that holds it, until an entry that is
  // no link (or no entry at all); returns that entry's folder and name.
  static std::shared_ptr<Folder> followLinks(std::shared_ptr<Folder> folder, std::string& base, int& err);

  ~Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  int fd() const { return fd_; }
  // ENAMETOOLONG where this folder takes no name as long as `base`.
  bool takes(const std::string& base, int& err) const;
  // Describes the entry `base`; `follow` goes through a link there.
  bool lookUp(const std::string& base, struct stat& st, bool follow) const;


 private:
  explicit Folder(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace bytewarp
