/*
 * Runs the built tool in child processes inside a private temporary folder and collects what it
 * returns, prints and leaves. A Sandbox makes the folder with mkdtemp and removes the whole tree
 * when destroyed. runWith forks, points descriptors 1 and 2 at unlinked temporary files (and 0 at
 * an optional input), moves into the folder and execs the binary, then waits and reads both files
 * back from their start. The refusal helpers build and recognise the usage text expected on
 * standard error.
 */
#include "e2e_support.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "front/run_frame.h"
#include "expected_usage.h"

namespace bytewarp::testing {

namespace {

std::string slurp(int fd) {
  std::string s;
  char buf[4096];
  ssize_t r;
  while ((r = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(r));
  return s;
}

// lstat makes a symbolic link get unlinked rather than followed; a folder's entries go first,
// depth first, then the folder itself, and a path that is already gone returns at once.
void removeTree(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    if (DIR* d = ::opendir(path.c_str())) {
      while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") removeTree(path + "/" + n);
      }
      ::closedir(d);
    }
    ::rmdir(path.c_str());
  } else {
    ::unlink(path.c_str());
  }
}

}  // namespace

Sandbox::Sandbox() {
  char tmpl[] = "/tmp/bytewarp-e2e-XXXXXX";
  if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
  dir_ = tmpl;
}

Sandbox::~Sandbox() { removeTree(dir_); }

void Sandbox::write(const std::string& name, const std::string& content) const {
  std::ofstream(path(name), std::ios::binary) << content;
}

std::string Sandbox::read(const std::string& name) const {
  std::ifstream f(path(name), std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool Sandbox::exists(const std::string& name) const {
  struct stat st {};
  return ::lstat(path(name).c_str(), &st) == 0;
}

// Sorting makes comparisons independent of readdir's order; a folder that cannot be opened gives
// an empty list.
std::vector<std::string> Sandbox::namesIn(const std::string& folder) {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") out.push_back(n);
    }
    ::closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

RunOutput Sandbox::run(const std::vector<std::string>& args, const std::vector<int>& closed) const {
  return runWith(args, closed, -1);
}

RunOutput Sandbox::runWithInput(const std::vector<std::string>& args, const std::string& input, bool throughPipe) const {
  int in;
  pid_t writer = -1;
  if (throughPipe) {
    in = pipeFrom(input, writer);
  } else {
    // The file is unlinked once opened: the descriptor still reads the input, and ".stdin" is not
    // among the files that runCases compares.
    write(".stdin", input);
    in = ::open(path(".stdin").c_str(), O_RDONLY);
    ::unlink(path(".stdin").c_str());
  }
  RunOutput o = runWith(args, {}, in);
  ::close(in);
  // The pipe's writer is reaped only after the tool ended and the reading end was closed, so a
  // writer still blocked on a full pipe has its write fail and ends.
  if (writer > 0) ::waitpid(writer, nullptr, 0);
  return o;
}

pid_t Sandbox::start(const std::vector<std::string>& args) const {
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    if (::chdir(dir_.c_str()) != 0) ::_exit(127);
    std::vector<char*> argv{const_cast<char*>(BYTEWARP_BINARY)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(BYTEWARP_BINARY, argv.data());
    ::_exit(127);
  }
  return pid;
}

// Each piece of `chunk` bytes is written in full, retrying short writes; chunk 0 makes the whole
// of `data` one piece, and the pause follows every piece, the last included.
int pipeFrom(const std::string& data, pid_t& writer, size_t chunk, int pauseMs) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe");
  writer = ::fork();
  if (writer == 0) {
    ::close(fds[0]);
    for (size_t done = 0; done < data.size();) {
      size_t piece = chunk ? std::min(chunk, data.size() - done) : data.size() - done;
      for (size_t end = done + piece; done < end;) {
        ssize_t r = ::write(fds[1], data.data() + done, end - done);
        if (r <= 0) ::_exit(1);
        done += static_cast<size_t>(r);
      }
      if (pauseMs) ::usleep(static_cast<useconds_t>(pauseMs) * 1000);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  return fds[0];
}

RunOutput Sandbox::runWith(const std::vector<std::string>& args, const std::vector<int>& closed, int in) const {
  // Both files are unlinked at once: the open descriptors, inherited through dup2, still hold the
  // output, and nothing is left in /tmp.
  char outName[] = "/tmp/bytewarp-out-XXXXXX", errName[] = "/tmp/bytewarp-err-XXXXXX";
  int outFd = ::mkstemp(outName), errFd = ::mkstemp(errName);
  ::unlink(outName);
  ::unlink(errName);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(outFd, 1);
    ::dup2(errFd, 2);
    // With `in` at -1 the tool inherits this process's standard input.
    if (in >= 0) ::dup2(in, 0);
    if (::chdir(dir_.c_str()) != 0) ::_exit(127);
    // Closing after the dup2 calls lets a test close 0, 1 or 2 even though they were just set.
    for (int fd : closed) ::close(fd);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(BYTEWARP_BINARY));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(BYTEWARP_BINARY, argv.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  RunOutput o;
  o.peakKiB = usage.ru_maxrss;
  // A run ended by a signal reports 128 plus its number, as a shell does: a kill by signal 9 gives
  // 137.
  o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  ::lseek(outFd, 0, SEEK_SET);
  ::lseek(errFd, 0, SEEK_SET);
  o.out = slurp(outFd);
  o.err = slurp(errFd);
  ::close(outFd);
  ::close(errFd);
  return o;
}

SmallMount::SmallMount(const Sandbox& box, const std::string& name, size_t bytes) : path_(box.path(name)) {
  ::mkdir(path_.c_str(), 0755);
  const std::string options = "size=" + std::to_string(bytes);
  if (::mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) != 0)
    error_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
}

SmallMount::~SmallMount() {
  if (mounted()) ::umount2(path_.c_str(), MNT_DETACH);
}

std::string infoBox(const std::string& caption, const std::string& text) {
  // A newline is added only where `text` lacks one: ("C", "x") and ("C", "x\n") both give
  // "C\nx\n".
  return caption + "\n" + text + (text.empty() || text.back() != '\n' ? "\n" : "");
}

std::string usageBox() { return std::string("Bytewarp\n") + kExpectedUsage; }

std::string refusal(const std::string& reason) { return "bytewarp: " + reason + "\n" + usageBox(); }

// True only when the first line starts with "bytewarp: " and everything after that line's end
// equals the usage box exactly.
bool isRefusal(const std::string& err) {
  const size_t lineEnd = err.find('\n');
  return err.starts_with("bytewarp: ") && lineEnd != std::string::npos && err.substr(lineEnd + 1) == usageBox();
}

}  // namespace bytewarp::testing
