// Cutting the input into numbered chunk files.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/copy_bytes.h"

namespace bytewarp {

struct SplitPlan {
  int64_t chunkSize;
  int64_t chunks;
};

inline constexpr int64_t kMaxChunks = 999999;

// The digits of every chunk number of a split into `chunks`: three up to
// 999 chunks, else as many as `chunks` has.
constexpr int chunkDigits(int64_t chunks) {
  int digits = 1;
  for (; chunks >= 10; chunks /= 10) ++digits;
  return digits < 3 ? 3 : digits;
}

// A positive `length` is the chunk size, a negative one the number of
// chunks; `length` must not be 0.
SplitPlan planSplit(int64_t inputSize, int64_t length);

enum class SplitOutcome { Done, CreateFailed, IoFailed };

// Opens chunk file k (from 1); null with `err` set when it cannot be created.
using ChunkOpener = std::function<Writer*(int64_t k, int& err)>;
// Finishes the chunk just written; false with `err` set when that fails.
using ChunkCloser = std::function<bool(int& err)>;

// Writes the chunks in order, each finished before the next is opened.
SplitOutcome splitIntoChunks(Reader& in, const SplitPlan& plan, const ChunkOpener& open, const ChunkCloser& close,
                             int& err);

}  // namespace bytewarp
