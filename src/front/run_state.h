// What one run shares: the names, the switch and its argument line, the two
// streams and the message shown at the end.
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

struct RunState {
  std::string inputName;
  std::string outputName;
  std::string message;
  int32_t switchLetter = 0;  // an unsigned 8-bit code
  const SwitchRow* op = nullptr;  // the switch's row, null for a letter without one
  bool overwrite = false;
  std::vector<std::string> args;  // the switch's arguments, in order

  // Options given before the name.
  bool quiet = false;
  bool noIndex = false;
  bool dryRun = false;
  bool posixExit = false;
  std::optional<std::string> backupSuffix;  // set by --backup, "~" when no suffix is given

  // The folder of the name as given, where NAME.new, the index and the
  // chunks go, and the last component of the name in it.
  std::shared_ptr<Folder> folder;
  std::string base;
  // With /w: the folder that holds the file the input is (a link at the
  // name is followed), and the file's name there.
  std::shared_ptr<Folder> targetFolder;
  std::string targetBase;
  // The list of the hidden names the run gives its files, so that a run
  // killed half way is put back by the next one (none in a dry run or a
  // filter).
  std::shared_ptr<Journal> journal;
  // With /w and --backup: the input under a hidden second name, which takes
  // the backup's name together with the result.
  std::unique_ptr<PrivateFile> backup;

  int64_t inputSize = 0;
  struct stat inputStat {};
  std::unique_ptr<Reader> input;
  // The result, written into a private file that takes its name (NAME.new,
  // or with /w the input's) only once it is complete.
  std::unique_ptr<PrivateFile> outputFile;
  bool outputGroupKept = false;  // NAME.new has the input's group
  std::unique_ptr<Writer> output;

  StreamOptions streamOptions;
  PiecePlan pieces;  // how the edits that may be cut are cut

  // Filter mode ("-"): standard input to standard output.
  bool filter = false;
  // The input's length is known before it is read (false for a pipe: then
  // `inputSize` is what was read, once the input has ended).
  bool sizeKnown = true;
  // Where a redirected regular standard input started (-1: a pipe or the like).
  int64_t stdinOrigin = -1;
  // Standard input copied aside for the edits that need its length first.
  std::unique_ptr<PrivateFile> spool;
  ProgressLine* progress = nullptr;  // where the input reports how far it is, on a terminal
};

}  // namespace bytewarp
