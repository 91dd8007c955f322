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
enum : int { kNoIndex = 256, kBackup, kPosixExit, kVersion, kOverwrite, kMustChange, kIndex };

const option kLongOptions[] = {
    {"quiet", no_argument, nullptr, 'q'},
    {"dry-run", no_argument, nullptr, 'n'},
    {"help", no_argument, nullptr, 'h'},
    {"no-index", no_argument, nullptr, kNoIndex},
    {"backup", optional_argument, nullptr, kBackup},
    {"posix-exit", no_argument, nullptr, kPosixExit},
    {"version", no_argument, nullptr, kVersion},
    {"overwrite", no_argument, nullptr, kOverwrite},
    {"must-change", no_argument, nullptr, kMustChange},
    {"index", required_argument, nullptr, kIndex},
    {nullptr, 0, nullptr, 0},
};

// A backup is a sibling of the file: NAME plus a suffix that neither is
// empty (it would be NAME itself) nor holds a slash (NAME is no folder).
// Why not, or empty where the suffix can be used.
std::string suffixRefusal(const char* suffix) {
  const std::string_view s(suffix);
  if (s.empty()) return "--backup: the suffix is empty";
  if (s.find('/') != std::string_view::npos) return "--backup: the suffix '" + std::string(s) + "' holds a slash";
  return {};
}

// Why getopt refused the option it just read: a long one is the element
// it went past (argv[optind - 1]), a short one is optopt.
std::string optionRefusal(char* const* argv, bool movedOn) {
  const std::string typed = argv[optind - 1];
  if (movedOn && typed.starts_with("--")) {
    const std::string name = typed.substr(0, typed.find('='));
    if (name.size() < typed.size()) {
      for (const option* o = kLongOptions; o->name; ++o)
        if (o->has_arg == no_argument && std::string_view(o->name).starts_with(name.substr(2)))
          return "option '" + name + "' takes no value";
    }
    return "unknown option '" + name + "'";
  }
  return std::string("unknown option '-") + static_cast<char>(optopt) + "'";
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

  auto decide = [&](OptionScan::Action a, std::string reason = {}) {
    if (scan.action != OptionScan::Action::Run) return;
    scan.action = a;
    scan.reason = std::move(reason);
  };
  // "+": stop at the first argument that is no option (the name); 0 for
  // optind starts the scan afresh, as every run in one process needs.
  optind = 0;
  opterr = 0;
  int code;
  const int argc = static_cast<int>(argv.size() - 1);
  // Where the scan stood before the option it reads.
  int before = optind;
  for (; (code = getopt_long(argc, argv.data(), "+qnh", kLongOptions, nullptr)) != -1; before = optind) {
    switch (code) {
      case 'q': cmd.quiet = true; break;
      case 'n': cmd.dryRun = true; break;
      case kNoIndex: cmd.noIndex = true; break;
      case kPosixExit: cmd.posixExit = true; break;
      case kOverwrite: cmd.patch = true; break;
      case kMustChange: cmd.mustChange = true; break;
      case kBackup:
        if (optarg && !suffixRefusal(optarg).empty()) decide(OptionScan::Action::Refused, suffixRefusal(optarg));
        cmd.backupSuffix = optarg ? optarg : "~";
        break;
      case kIndex:
        if (!*optarg) decide(OptionScan::Action::Refused, "--index: the FILE is empty");
        cmd.indexName = optarg;
        break;
      case 'h': decide(OptionScan::Action::Help); break;
      case kVersion: decide(OptionScan::Action::Version); break;
      default: decide(OptionScan::Action::Refused, optionRefusal(argv.data(), optind > before)); break;
    }
  }
  // Records to a file and no records at all cannot both be.
  if (cmd.indexName && cmd.noIndex) decide(OptionScan::Action::Refused, "--index and --no-index contradict each other");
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
