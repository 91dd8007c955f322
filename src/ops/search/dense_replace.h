// Find and replace where occurrences are dense (every line end): the find
// string's candidates, by its first and last bytes, are taken 64 places at
// a time as bit masks, and the bytes between occurrences are stored with
// fixed moves straight into the output's buffer, a chunk of the input at a
// time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bytewarp {

// 64-byte windows in one chunk, at most.
inline constexpr size_t kDenseWindows = 64;

// Room past a chunk's last window that a chunk may read (the fixed moves
// and the find string's last byte).
inline constexpr size_t kDenseReadAhead = 64;

struct DenseReplace {
  DenseReplace(const uint8_t* find, size_t m, const uint8_t* copies, size_t copiesLength);

  const uint8_t* find;    // the find string, m >= 1 bytes
  size_t m;
  const uint8_t* copies;  // the replacement's copies, followed by 32 bytes that may be read
  size_t copiesLength;
  // The bytes between the first and the last, where they are 8 or fewer:
  // tested as one word, under the mask.
  uint64_t middle = 0, middleMask = 0;
};

// The bytes stored for one chunk of `windows` windows: never more than this.
size_t denseRoom(const DenseReplace& r, size_t windows);

// Replaces the occurrences that begin in the chunk [p, p + 64 * windows),
// windows <= kDenseWindows: stores from `d` on the bytes from `emitted` to
// each of them, then its copies, and at last the bytes up to the chunk's
// end; `emitted` moves on past them. The occurrences' places (p being at
// `position`) are added to `found` where the function keeps them, `n`
// counting them. Occurrences before
// `emitted` are no longer candidates. The chunk must be followed by
// m - 1 + kDenseReadAhead readable bytes, and `d` by denseRoom() bytes.
// Returns the end of what was stored.
using DenseChunk = uint8_t* (*)(const DenseReplace& r, const uint8_t* p, size_t windows, const uint8_t*& emitted,
                                uint8_t* d, int64_t position, int64_t* found, size_t& n);

// The chunk function for `r` on this processor (AVX2, SSE2 or byte by
// byte, as platform/cpu.h allows), keeping the places or only counting
// them; none where the copies are longer than 32 bytes.
DenseChunk denseChunk(const DenseReplace& r, bool places);

}  // namespace bytewarp
