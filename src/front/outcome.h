// How a run ended, and the exit code each convention gives it. Only the
// front end turns an outcome into an exit code, in one place.
#pragma once

namespace bytewarp {

enum class Outcome {
  Done,      // the edit or the swap was made
  Failed,    // an error was shown
  Refused,   // the usage text was shown
  Informed,  // the help or the version was printed
};

// The tool's own codes are 1 after a completed edit or swap and 0 after
// anything else; scripts rely on them. --posix-exit gives the usual ones:
// 0 after success, 1 after an error, 2 after the usage text.
constexpr int exitCodeFor(Outcome o, bool posixExit) {
  switch (o) {
    case Outcome::Done: return posixExit ? 0 : 1;
    case Outcome::Failed: return posixExit ? 1 : 0;
    case Outcome::Refused: return posixExit ? 2 : 0;
    case Outcome::Informed: return 0;
  }
  return 0;
}

}  // namespace bytewarp
