#include "front/commands.h"
#include "front/tokenizer.h"
#include "platform/command_line.h"

#include "platform/file_ops.h"

int main(int argc, char** argv) {
  // With a standard stream closed, the first file opened would take its
  // descriptor and receive the messages meant for it.
  bytewarp::fileops::guardStandardStreams();
  std::string line = bytewarp::processCommandLine(argc, argv);
  return bytewarp::runCommand(std::string(bytewarp::stripProgramName(line)));
}
