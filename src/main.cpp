#include <string>
#include <vector>

#include "front/commands.h"
#include "front/options.h"
#include "platform/file_ops.h"

int main(int argc, char** argv) {
  // With a standard stream closed, the first file opened would take its
  // descriptor and receive the messages meant for it.
  bytewarp::fileops::guardStandardStreams();
  // Past a file-size limit a write fails with "File too large" and the run
  // says so, instead of being ended without a word.
  bytewarp::fileops::ignoreFileSizeSignal();
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  bytewarp::PiecePlan pieces;
  pieces.threads = bytewarp::threadsFromEnvironment();
  return bytewarp::runCommand(args, {}, pieces);
}
