// The hidden names that stand while a run goes on, for a signal that ends
// the run to remove before the process goes, and the hold that keeps such
// signals off while names are being committed, when a hidden name may hold
// a file that was replaced.
#pragma once

#include <string>

namespace bytewarp {

// A hidden name that is unlikely to be taken (".bytewarp-" and ten letters
// or digits); a taken one is tried again.
std::string freshHiddenName();

void rememberHidden(int dirFd, const std::string& name);
void forgetHidden(int dirFd, const std::string& name);

// Keeps the signals that end a run waiting for as long as it lives; one
// that came meanwhile takes effect when the hold ends.
class SignalHold {
 public:
  SignalHold();
  ~SignalHold();
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;
  // A signal that ends the run is waiting: the commit should be undone.
  bool pending() const;

 private:
  bool held_ = false;
};

}  // namespace bytewarp
