/*
 * Turns a split request into a chunk size and count, then fills chunks 1 to count in turn through
 * the caller's open and close callbacks.
 */
#include "ops/extent/split.h"

namespace bytewarp {

SplitPlan planSplit(int64_t inputSize, int64_t length) {
  // Counts round up: 10 bytes with length 4 give {4, 3}; with length -3, {4, 3} too.
  if (length > 0) return {length, inputSize / length + (inputSize % length != 0)};
  int64_t chunks = -length;
  return {inputSize / chunks + (inputSize % chunks != 0), chunks};
}

SplitOutcome splitIntoChunks(Reader& in, const SplitPlan& plan, const ChunkOpener& open, const ChunkCloser& close,
                             int& err) {
  for (int64_t k = 1; k <= plan.chunks; ++k) {
    Writer* chunk = open(k, err);
    if (!chunk) return SplitOutcome::CreateFailed;
    copyBytes(in, *chunk, plan.chunkSize);
    if (in.failed()) {
      err = in.error();
      return SplitOutcome::IoFailed;
    }
    if (!close(err)) return SplitOutcome::IoFailed;
  }
  return SplitOutcome::Done;
}

}  // namespace bytewarp
