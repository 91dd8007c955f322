// Runs the built tool as a user would, in a private temporary folder.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace bytewarp::testing {

struct RunOutput {
  int exitCode = -1;
  std::string out;  // standard output
  std::string err;  // standard error
  long peakKiB = 0;  // the tool's largest resident size
};

// Starts a process `writer` that writes `data` into a new pipe, pausing
// `pauseMs` after every `chunk` bytes (0: no pauses), and ends; returns the
// pipe's reading end.
int pipeFrom(const std::string& data, pid_t& writer, size_t chunk = 0, int pauseMs = 0);

class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  const std::string& dir() const { return dir_; }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  void write(const std::string& name, const std::string& content) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;
  // The names in the folder, sorted.
  std::vector<std::string> names() const { return namesIn(dir_); }
  static std::vector<std::string> namesIn(const std::string& folder);

  // Runs the tool with these arguments, in the folder; the descriptors in
  // `closed` (0, 1 or 2) are closed in the tool's process.
  RunOutput run(const std::vector<std::string>& args, const std::vector<int>& closed = {}) const;
  // Starts the tool with these arguments in the folder, its output thrown
  // away, without waiting for it; returns its process id.
  pid_t start(const std::vector<std::string>& args) const;
  // Runs the tool with `input` on standard input: through a pipe that
  // another process fills, or from a file of the folder opened at its start.
  RunOutput runWithInput(const std::vector<std::string>& args, const std::string& input, bool throughPipe) const;

 private:
  RunOutput runWith(const std::vector<std::string>& args, const std::vector<int>& closed, int in) const;
  std::string dir_;
};

// A tmpfs of `bytes` mounted on a new folder `name` of a sandbox, for as long
// as the object lives. Mounting needs privileges: `error` tells why it failed.
class SmallMount {
 public:
  SmallMount(const Sandbox& box, const std::string& name, size_t bytes);
  ~SmallMount();
  bool mounted() const { return error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  std::string path_, error_;
};

// The information box as it appears on standard output.
std::string infoBox(const std::string& caption, const std::string& text);
std::string usageBox();  // the usage text as it appears on standard error
// A refused command on standard error: the line with its reason, then the usage box.
std::string refusal(const std::string& reason);
// Whether `err` is a refusal for some reason, one line long.
bool isRefusal(const std::string& err);

}  // namespace bytewarp::testing
