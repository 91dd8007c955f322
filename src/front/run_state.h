// What one run shares: the names, the switch and its argument line, the two
// streams and the message shown at the end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include <sys/stat.h>

#include "platform/private_file.h"
#include "platform/progress_line.h"
#include "platform/stream.h"

namespace bytewarp {

struct RunState {
  std::string inputName;
  std::string outputName;
  std::string message;
  int32_t switchLetter = 0;  // an unsigned 8-bit code
  bool overwrite = false;
  bool swapMode = false;
  std::vector<std::string> args;  // the switch's arguments, in order

  int64_t inputSize = 0;
  struct stat inputStat {};
  std::unique_ptr<Stream> input;
  // The result, written into a private file that takes its name (NAME.new,
  // or with /w the input's) only once it is complete.
  std::unique_ptr<PrivateFile> outputFile;
  std::unique_ptr<Stream> output;

  StreamOptions streamOptions;

  // Filter mode ("-"): standard input to standard output.
  bool filter = false;
  // Find and replace writes no index file (--no-index).
  bool noIndex = false;
  // The input's length is known before it is read (false for a pipe: then
  // `inputSize` is what was read, once the input has ended).
  bool sizeKnown = true;
  // Standard input copied aside for the edits that need its length first.
  std::unique_ptr<PrivateFile> spool;
  ProgressLine* progress = nullptr;  // where the input reports how far it is, on a terminal
};

}  // namespace bytewarp
