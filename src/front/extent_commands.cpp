#include <algorithm>
#include <cinttypes>

#include "front/arguments.h"
#include "front/commands.h"
#include "front/format.h"
#include "front/refusal.h"
#include "front/run_frame.h"
#include "ops/extent/resize.h"
#include "ops/extent/split.h"
#include "ops/extent/windows.h"
#include "platform/checked_math.h"
#include "platform/file_ops.h"
#include "platform/message_box.h"

namespace bytewarp {
namespace {

// With /w and a backup the original stays whole for the backup: the result
// is a new file, its bytes copied by the kernel (which shares them where the
// file system can), then cut or extended to `target`, and on disk with all
// the input has besides its bytes before it takes the input's place.
bool resizeIntoNewFile(RunState& s, int64_t target, int64_t& newLength, int& err) {
  if (target < 0) return false;  // EINVAL
  Writer out(s.out.file->fd(), s.streamOptions, false);
  copyBytes(*s.in.reader, out, std::min(target, s.in.size));
  if (s.in.reader->failed() || !out.flush()) {
    err = s.in.reader->failed() ? s.in.reader->error() : out.error();
    return false;
  }
  if (!changeFileSize(out.fd(), target, newLength, err)) return false;
  if (!fileops::copyAttributes(out.fd(), s.in.reader->fd(), s.in.stat) || !fileops::syncFile(out.fd())) {
    err = fileops::lastError();
    return false;
  }
  return true;
}

}  // namespace

Outcome runCropRemoveExtract(RunState& s) {
  int64_t first = 0, second = 0;
  const bool perBlock = s.cmd.switchLetter == 'e';
  std::string why;
  const int values = scanSwitchArguments(s.cmd, {numberInto(first), numberInto(second)}, why);
  if (values == kRefused) return showUsage(s, why);
  if (values < 2) {
    const char* needed = perBlock ? (values == 0 ? "a LENGTH and a BLOCK_SIZE" : "a BLOCK_SIZE")
                                  : (values == 0 ? "an OFFSET and a LENGTH" : "a LENGTH");
    return showUsage(s, switchNeeds(s.cmd, needed));
  }
  if (second < 1)
    return showUsage(s, aboutSwitch(s.cmd, perBlock ? "BLOCK_SIZE must be 1 or more" : "LENGTH must be 1 or more"));
  noteIgnored(s.cmd, 2);
  Reader& in = *s.in.reader;
  Writer& out = *s.out.writer;
  // Each count is of what was written or left out, so that it holds for an
  // input that grew while it was read.
  if (perBlock) {
    const int64_t before = out.written();
    extractPerBlock(in, out, first, second);
    s.message = format("%" PRId64 " bytes extracted...", out.written() - before);
  } else if (s.cmd.switchLetter == 'c') {
    int64_t kept = cropBytes(in, out, first, second);
    s.message = format("%" PRId64 " bytes cropped...", kept);
  } else {
    int64_t removed = removeBytes(in, out, first, second);
    s.message = format("%" PRId64 " bytes removed...", removed);
  }
  return reportAndFinish(s);
}

Outcome runSplit(RunState& s) {
  int64_t length = 0;
  std::string why;
  const int values = scanSwitchArguments(s.cmd, {numberInto(length)}, why);
  if (values == kRefused) return showUsage(s, why);
  if (values < 1) return showUsage(s, switchNeeds(s.cmd, "a LENGTH"));
  if (length == 0) return showUsage(s, aboutSwitch(s.cmd, "LENGTH must not be 0"));
  noteIgnored(s.cmd, 1);
  if (!spoolInput(s)) return Outcome::Failed;  // the chunks are counted from the input's length
  SplitPlan plan = planSplit(s.in.size, length);
  // Every chunk number has as many digits as the count, three at least, so
  // that the names sort in order: all names have one length, and the first
  // tells whether the folder takes them.
  const int digits = chunkDigits(plan.chunks);
  auto chunkBase = [&](int64_t k) { return format("%s.%0*" PRId64, s.in.base.c_str(), digits, k); };
  auto chunkName = [&](int64_t k) { return format("%s.%0*" PRId64, s.cmd.inputName.c_str(), digits, k); };
  int err = 0;
  if (!s.in.folder->takes(chunkBase(1), err)) return failWith("Error Opening Output File", chunkName(1), err);
  if (plan.chunks > kMaxChunks) {
    showBox("Invalid length", s.cmd.inputName, BoxIcon::Warning);
    return Outcome::Failed;
  }
  // The chunks wait, complete, until the last one is; then they take their
  // names together, so that a failed or killed split leaves the names as
  // they were. A chunk waits open where the descriptors allow it, under a
  // hidden name otherwise.
  constexpr long kSpareDescriptors = 32;
  const bool park = fileops::raiseOpenFileLimit(plan.chunks + kSpareDescriptors) < plan.chunks + kSpareDescriptors;
  std::vector<Companion> chunks;
  chunks.reserve(static_cast<size_t>(plan.chunks));
  auto openChunk = [&](int64_t k, int& e) -> Writer* {
    chunks.emplace_back();
    return openCompanion(s, chunkBase(k), chunks.back(), e) ? chunks.back().stream.get() : nullptr;
  };
  auto closeChunk = [&](int& e) {
    Companion& c = chunks.back();
    if (!finishCompanion(s, c, e)) return false;
    c.stream.reset();
    return !park || !c.file || c.file->park(e);
  };
  switch (splitIntoChunks(*s.in.reader, plan, openChunk, closeChunk, err)) {
    case SplitOutcome::CreateFailed:
      return failWith("Error Opening Output File", chunkName(static_cast<int64_t>(chunks.size())), err);
    case SplitOutcome::IoFailed: return failWith("I/O Error", s.cmd.inputName, err);
    case SplitOutcome::Done: break;
  }
  if (!s.cmd.dryRun && !commitAll(s, chunks)) return Outcome::Failed;
  return showOutcome(s.cmd, format("File splitted to %" PRId64 " chunks of %" PRId64 " bytes...", plan.chunks,
                               plan.chunkSize));
}

Outcome runChangeFileSize(RunState& s) {
  int64_t size = 0;
  bool shorten = false;  // "-N" shortens by N, "-0" by nothing
  bool grow = false;     // "+N" grows by N, "+0" by nothing
  std::string why;
  const int values = scanSwitchArguments(s.cmd, {numberInto(size, shorten, grow)}, why);
  if (values == kRefused) return showUsage(s, why);
  if (values < 1) return showUsage(s, switchNeeds(s.cmd, "a SIZE"));
  // A length past 2^63 - 1 is none.
  const std::optional<int64_t> sum = shorten || grow ? checkedSum(s.in.size, size) : size;
  if (!sum) return showUsage(s, aboutSwitch(s.cmd, "the size would pass 2^63 - 1 bytes"));
  noteIgnored(s.cmd, 1);
  const int64_t target = *sum;
  int64_t newLength = target;
  int err = EINVAL;
  // The length the file has already: it is left as it is, times and all, and no backup is made.
  if (target == s.in.size) {
    if (s.cmd.mustChange) return refuseUnchanged(s);
    dropOutput(s);
    s.out.backup.reset();
    return showOutcome(s.cmd, format("File size changed from %" PRId64 " to %" PRId64 ".", s.in.size, target));
  }
  // A dry run only tells what the length would become.
  const bool changed = s.cmd.dryRun                 ? target >= 0
                       : resizesIntoNewFile(s) ? resizeIntoNewFile(s, target, newLength, err)
                                               : changeFileSize(s.in.reader->fd(), target, newLength, err);
  if (!changed) return failWith("Error Changing File Size", s.cmd.inputName, err);
  if (resizesIntoNewFile(s) && !s.cmd.dryRun && !commitAll(s, {})) return Outcome::Failed;
  return showOutcome(s.cmd, format("File size changed from %" PRId64 " to %" PRId64 ".", s.in.size, newLength));
}

}  // namespace bytewarp
