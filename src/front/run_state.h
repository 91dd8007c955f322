// What one run shares, by side: the command line, the input and the
// outputs, and the message shown at the end.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <sys/stat.h>

#include "platform/folder.h"
#include "platform/journal.h"
#include "platform/private_file.h"
#include "platform/pieces.h"
#include "platform/progress_line.h"
#include "platform/reader.h"
#include "platform/writer.h"
#include "front/switches.h"

namespace bytewarp {

// What the command line says: the names, the switch and its arguments, and
// the options given before the name.
struct CommandLine {
  std::string inputName;
  std::string outputName;
  int32_t switchLetter = 0;       // an unsigned 8-bit code
  const SwitchRow* op = nullptr;  // the switch's row, null for a letter without one
  bool overwrite = false;
  std::vector<std::string> args;  // the switch's arguments, in order
  bool filter = false;            // "-": standard input to standard output
  bool quiet = false;
  bool noIndex = false;
  std::optional<std::string> indexName;  // set by --index=FILE: where /a and /b write their records ("-": stdout)
  bool dryRun = false;
  bool posixExit = false;
  bool patch = false;       // --overwrite: /o and /x write over the bytes at the offset
  bool mustChange = false;  // --must-change: a run that would change nothing is an error
  std::optional<std::string> backupSuffix;  // set by --backup, "~" when no suffix is given
};

// Where the input is and what is known of it.
struct InputSide {
  // The folder of the name as given, where NAME.new, the index and the
  // chunks go, and the last component of the name in it.
  std::shared_ptr<Folder> folder;
  std::string base;
  // With /w: the folder that holds the file the input is (a link at the
  // name is followed), and the file's name there.
  std::shared_ptr<Folder> targetFolder;
  std::string targetBase;
  struct stat stat {};
  int64_t size = 0;
  // The length is known before it is read (false for a pipe: then `size`
  // is what was read, once the input has ended).
  bool sizeKnown = true;
  // Where a redirected regular standard input started (-1: a pipe or the like).
  int64_t stdinOrigin = -1;
  std::unique_ptr<Reader> reader;
  // Standard input copied aside for the edits that need its length first.
  std::unique_ptr<PrivateFile> spool;
  ProgressLine* progress = nullptr;  // where the input reports how far it is, on a terminal
};

// The files the run makes and how they take their names.
struct OutputSide {
  // The list of the hidden names the run gives its files, so that a run
  // killed half way is put back by the next one (none in a dry run or a
  // filter).
  std::shared_ptr<Journal> journal;
  // With /w and --backup: the input under a hidden second name, which takes
  // the backup's name together with the result.
  std::unique_ptr<PrivateFile> backup;
  // The result, written into a private file that takes its name (NAME.new,
  // or with /w the input's) only once it is complete.
  std::unique_ptr<PrivateFile> file;
  bool groupKept = false;  // NAME.new has the input's group
  std::unique_ptr<Writer> writer;
};

// What an edit knows of whether its result differs from its input: where
// its own count tells, no comparison is needed.
enum class Change { Unknown, None, Some };

// One run: what each side knows, in a type of its own, and the message
// shown at the end.
struct RunState {
  CommandLine cmd;
  InputSide in;
  OutputSide out;
  StreamOptions streamOptions;
  PiecePlan pieces;  // how the edits that may be cut are cut
  std::string message;
  Change change = Change::Unknown;
};

}  // namespace bytewarp
