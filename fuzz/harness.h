// Shared by the whole-run fuzz targets: a fuzz input is a command line, a
// line feed, and the content of the input file. Runs happen in one private
// folder, and a command line that could name a path outside it is skipped.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <optional>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "front/commands.h"
#include "platform/message_box.h"

namespace bytewarp::fuzz {

struct Case {
  std::vector<std::string> args;
  std::string content;
};

// Splits the input; none when it has no line feed. The first line holds the
// arguments separated by single blanks (two blanks make an empty argument);
// a byte 0x1F stands for a blank inside an argument.
inline std::optional<Case> parse(const uint8_t* data, size_t size) {
  std::string all(reinterpret_cast<const char*>(data), size);
  size_t nl = all.find('\n');
  if (nl == std::string::npos || nl > 300 || size - nl - 1 > 4096) return std::nullopt;
  if (all.find('\0') < nl) return std::nullopt;  // no argument holds a zero byte
  Case c{{}, all.substr(nl + 1)};
  std::string line = all.substr(0, nl);
  if (!line.empty()) {
    for (size_t from = 0;;) {
      size_t blank = line.find(' ', from);
      std::string arg = line.substr(from, blank == std::string::npos ? std::string::npos : blank - from);
      for (char& ch : arg)
        if (ch == '\x1f') ch = ' ';
      c.args.push_back(arg);
      if (blank == std::string::npos) break;
      from = blank + 1;
    }
  }
  return c;
}

// The names a run opens are the first argument after the options (and what
// is formed from it, with a backup suffix too) and, in the name swap, the two
// after "/n": none of them may hold a slash. Every argument that could be an
// option counts as one (a refused option opens nothing). Returns the name of
// the input file to create, or none to skip the case.
inline std::optional<std::string> confinedFirstName(const std::vector<std::string>& args) {
  size_t first = 0;
  for (; first < args.size() && args[first].size() > 1 && args[first][0] == '-'; ++first) {
    if (args[first].find('/') != std::string::npos) return std::nullopt;
    if (args[first] == "--") {
      ++first;
      break;
    }
  }
  if (first == args.size()) return std::string();
  const bool swap = args[first] == "/n";
  const size_t from = swap ? first + 1 : first, to = swap ? first + 3 : first + 1;
  for (size_t i = from; i < args.size() && i < to; ++i)
    if (args[i].find('/') != std::string::npos || args[i].size() > 200) return std::nullopt;
  return swap ? (args.size() > first + 1 ? args[first + 1] : std::string()) : args[first];
}

inline void emptyFolder() {
  DIR* d = ::opendir(".");
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  for (const auto& n : names)
    if (::unlink(n.c_str()) != 0) ::rmdir(n.c_str());
}

inline void enterPrivateFolder() {
  static bool done = false;
  if (done) return;
  done = true;
  static char tmpl[] = "/tmp/bytewarp-fuzz-XXXXXX";
  if (!::mkdtemp(tmpl) || ::chdir(tmpl) != 0) std::abort();
  std::atexit([] {
    emptyFolder();
    ::rmdir(tmpl);
  });
  // A write past the file-size limit fails with EFBIG instead of a signal.
  ::signal(SIGXFSZ, SIG_IGN);
}

// Files the tool writes stay small whatever sizes the fuzzer types: a larger
// write fails with EFBIG, which the tool reports as an I/O error. The limit
// binds the whole process, so it holds only while the tool runs: the
// fuzzer's own log and crash reports must be written whole.
class FileSizeLimit {
 public:
  // Only the soft limit moves, so that it can always be put back.
  FileSizeLimit() {
    if (::getrlimit(RLIMIT_FSIZE, &saved_) != 0) std::abort();
    struct rlimit small = saved_;
    if (small.rlim_cur == RLIM_INFINITY || small.rlim_cur > kLimit) small.rlim_cur = kLimit;
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0) std::abort();
  }
  ~FileSizeLimit() {
    if (::setrlimit(RLIMIT_FSIZE, &saved_) != 0) std::abort();
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  static constexpr rlim_t kLimit = 256 << 10;
  struct rlimit saved_ {};
};

struct Result {
  int exitCode = 0;
  std::string boxes;
  std::map<std::string, std::string> files;
  bool operator==(const Result&) const = default;
};

inline std::string readAll(const std::string& name) {
  std::string s;
  int fd = ::open(name.c_str(), O_RDONLY);
  if (fd < 0) return "<unreadable>";
  char buf[65536];
  ssize_t r;
  while ((r = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(r));
  ::close(fd);
  return s;
}

// A fuzz input as a case and the first name it opens; none when it is not
// a case or could reach outside the folder.
inline std::optional<std::pair<Case, std::string>> prepare(const uint8_t* data, size_t size) {
  auto c = parse(data, size);
  if (!c) return std::nullopt;
  auto name = confinedFirstName(c->args);
  if (!name) return std::nullopt;
  return std::make_pair(*c, *name);
}

// Runs one case in the private folder and returns what it showed and left.
inline std::optional<Result> runCase(const Case& c, const std::string& firstName, const StreamOptions& options,
                                    const PiecePlan& pieces = {}) {
  enterPrivateFolder();
  emptyFolder();
  for (const std::string& name : {std::string("d"), firstName}) {
    if (name.empty() || name == "." || name == "..") continue;
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) continue;
    if (::write(fd, c.content.data(), c.content.size()) < 0) {}
    ::close(fd);
  }
  Result r;
  setBoxSink([&r](std::string_view text, std::string_view caption, BoxIcon icon) {
    r.boxes.append(icon == BoxIcon::Warning ? "W:" : "I:").append(caption).append("|").append(text).append("\n");
  });
  {
    const FileSizeLimit limit;
    r.exitCode = runCommand(c.args, options, pieces);
  }
  setBoxSink({});
  DIR* d = ::opendir(".");
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") r.files[n] = readAll(n);
  }
  ::closedir(d);
  emptyFolder();
  return r;
}

}  // namespace bytewarp::fuzz
