// A result that is its input byte for byte: with /w nothing is replaced,
// and --must-change makes the run an error that writes nothing.
#include "front/run_frame.h"
#include "platform/compare_bytes.h"
#include "platform/message_box.h"

namespace bytewarp {

bool resultIsInput(const RunState& s, int64_t length, bool& same, int& err) {
  same = length == s.in.size;
  if (!same || length == 0) return true;
  // The edit's own count, where it tells, spares reading the files again.
  if (s.change != Change::Unknown) {
    same = s.change == Change::None;
    return true;
  }
  // A filter's result has gone on, and a dry run's went nowhere: nothing
  // is left to compare, and the result counts as a change.
  if (s.cmd.filter || s.cmd.dryRun || !s.out.file) {
    same = false;
    return true;
  }
  return sameBytes(s.in.reader->fd(), s.in.reader->origin(), s.out.file->fd(), 0, length, same, err);
}

Outcome refuseUnchanged(RunState& s) {
  dropOutput(s);
  s.out.backup.reset();
  showBox(s.cmd.inputName + ": no change\n", "Nothing Changed", BoxIcon::Warning);
  return Outcome::Failed;
}

}  // namespace bytewarp
