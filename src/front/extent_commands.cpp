#include <cinttypes>

#include "front/arguments.h"
#include "front/commands.h"
#include "front/format.h"
#include "front/run_frame.h"
#include "ops/extent/resize.h"
#include "ops/extent/split.h"
#include "ops/extent/windows.h"
#include "platform/message_box.h"

namespace bytewarp {

int runCropRemoveExtract(RunState& s) {
  int64_t first = 0, second = 0;
  if (scanArguments(s.args, "%I %I", {numberInto(first), numberInto(second)}) < 2 || second < 1)
    return showUsage(s);
  Stream& in = *s.input;
  Stream& out = *s.output;
  if (s.switchLetter == 'e') {
    int64_t dropped = extractPerBlock(in, out, first, second);
    settleInputSize(s);
    s.message = format("%" PRId64 " bytes extracted...", s.inputSize - dropped);
  } else if (s.switchLetter == 'c') {
    int64_t kept = cropBytes(in, out, first, second);
    s.message = format("%" PRId64 " bytes cropped...", kept);
  } else {
    removeBytes(in, out, first, second);
    out.flush();  // a failure here is reported by reportAndFinish
    settleInputSize(s);
    s.message = format("%" PRId64 " bytes removed...", s.inputSize - out.written());
  }
  return reportAndFinish(s);
}

int runSplit(RunState& s) {
  int64_t length = 0;
  if (scanArguments(s.args, "%I", {numberInto(length)}) < 1 || length == 0) return showUsage(s);
  if (!spoolInput(s)) return 0;  // the chunks are counted from the input's length

  SplitPlan plan = planSplit(s.inputSize, length);
  if (plan.chunks > kMaxChunks) {
    showBox("Invalid length", s.inputName, BoxIcon::Warning);
    return 0;
  }
  // Each chunk takes its name once it is complete.
  Companion chunk;
  auto openChunk = [&](int64_t k, int& err) -> Stream* {
    chunk = {};
    return openCompanion(s, format("%s.%03" PRId64, s.inputName.c_str(), k), chunk, err) ? chunk.stream.get()
                                                                                         : nullptr;
  };
  auto closeChunk = [&](int& err) { return commitCompanion(s, chunk, err); };
  int err = 0;
  switch (splitIntoChunks(*s.input, plan, openChunk, closeChunk, err)) {
    case SplitOutcome::CreateFailed: return failWith("Error Opening Output File", err);
    case SplitOutcome::IoFailed: return failWith("I/O Error", err);
    case SplitOutcome::Done: break;
  }
  if (!s.quiet)
    showBox(format("File splitted to %" PRId64 " chunks of %" PRId64 " bytes...", plan.chunks, plan.chunkSize),
            s.inputName, BoxIcon::Information);
  return 1;
}

int runChangeFileSize(RunState& s) {
  int64_t size = 0;
  if (scanArguments(s.args, "%I", {numberInto(size)}) < 1) return showUsage(s);
  const int64_t target = size < 0 ? s.inputSize + size : size;
  int64_t newLength = 0;
  int err = 0;
  if (!changeFileSize(*s.input, target, newLength, err)) return failWith("Error Changing File Size", err);
  if (!s.quiet)
    showBox(format("File size changed from %" PRId64 " to %" PRId64 ".", s.inputSize, newLength), s.inputName,
            BoxIcon::Information);
  return 1;
}

}  // namespace bytewarp
