// The progress of a long run as one status line on a terminal: bytes done,
// the total and percent where the total is known, the rate and the time
// left. It appears once the run has lasted a second, is refreshed at most
// four times a second, and is erased before any message.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/progress.h"

namespace bytewarp {

class ProgressLine : public Progress {
 public:
  // A line on standard error, or null when standard error is no terminal.
  static std::unique_ptr<ProgressLine> onTerminal();
  ~ProgressLine() override;  // erases the line

  // Starts counting again from 0 bytes, towards `total` (0: unknown).
  void restart(int64_t total);
  void advance(int64_t done) override;

 private:
  ProgressLine();
  int64_t total_ = 0;
  int64_t started_ = 0;       // the run's start, in nanoseconds
  int64_t phaseStarted_ = 0;  // when counting last began from 0
  int64_t nextShow_ = 0;      // no new line before then
};

}  // namespace bytewarp
