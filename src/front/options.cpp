#include "front/options.h"

#include <getopt.h>
#include <sched.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace bytewarp {
namespace {

// Codes of the options that have no short form.
enum : int { kNoIndex = 256, kBackup, kPosixExit, kVersion, kIndex };

const option kLongOptions[] = {
    {"quiet", no_argument, nullptr, 'q'},
    {"dry-run", no_argument, nullptr, 'n'},
    {"help", no_argument, nullptr, 'h'},
    {"no-index", no_argument, nullptr, kNoIndex},
    {"backup", optional_argument, nullptr, kBackup},
    {"posix-exit", no_argument, nullptr, kPosixExit},
    {"version", no_argument, nullptr, kVersion},
    {"index", required_argument, nullptr, kIndex},
    {nullptr, 0, nullptr, 0},
};

// A backup is a sibling of the file: NAME plus a suffix that neither is
// empty (it would be NAME itself) nor holds a slash (NAME is no folder).
bool usableSuffix(const char* suffix) {
  const std::string_view s(suffix);
  return !s.empty() && s.find('/') == std::string_view::npos;
}

}  // namespace

OptionScan readOptions(std::span<const std::string> args, CommandLine& cmd) {
  OptionScan scan;
  // getopt_long wants the program's name first and writable strings.
  std::vector<std::string> copies(args.begin(), args.end());
  std::string program = "bytewarp";
  std::vector<char*> argv{program.data()};
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  auto decide = [&](OptionScan::Action a) {
    if (scan.action == OptionScan::Action::Run) scan.action = a;
  };
  // "+": stop at the first argument that is no option (the name); 0 for
  // optind starts the scan afresh, as every run in one process needs.
  optind = 0;
  opterr = 0;
  int code;
  while ((code = getopt_long(static_cast<int>(argv.size() - 1), argv.data(), "+qnh", kLongOptions, nullptr)) != -1) {
    switch (code) {
      case 'q': cmd.quiet = true; break;
      case 'n': cmd.dryRun = true; break;
      case kNoIndex: cmd.noIndex = true; break;
      case kPosixExit: cmd.posixExit = true; break;
      case kBackup:
        if (optarg && !usableSuffix(optarg)) decide(OptionScan::Action::Refused);
        cmd.backupSuffix = optarg ? optarg : "~";
        break;
      case kIndex:
        if (!*optarg) decide(OptionScan::Action::Refused);
        cmd.indexName = optarg;
        break;
      case 'h': decide(OptionScan::Action::Help); break;
      case kVersion: decide(OptionScan::Action::Version); break;
      default: decide(OptionScan::Action::Refused); break;
    }
  }
  // Records to a file and no records at all cannot both be.
  if (cmd.indexName && cmd.noIndex) decide(OptionScan::Action::Refused);
  scan.nameAt = static_cast<size_t>(optind - 1);
  return scan;
}

int threadsFromEnvironment() {
  if (const char* typed = std::getenv("BYTEWARP_THREADS"); typed && *typed) {
    char* end = nullptr;
    const long n = std::strtol(typed, &end, 10);
    if (*end == '\0' && n >= 1 && n <= 64) return static_cast<int>(n);
  }
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  const int usable = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
  return std::clamp(usable, 1, 4);
}

}  // namespace bytewarp
