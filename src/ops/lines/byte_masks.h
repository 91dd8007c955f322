// Bit masks of where the bytes that the line engines look for lie, 64 bytes
// per mask, for many windows in one call: with AVX-512 or AVX2 where the
// processor has it, with SSE2 otherwise, byte by byte where it has neither
// (chosen by platform/cpu.h at each call). The engines then walk the set
// bits only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace bytewarp {

// The masks of `windows` windows of 64 bytes from p: bit i of masks[w] is
// set where p[64 w + i] is one of the set's bytes.
struct ByteMasks {
  // Tabs in `tabs`, CR and LF in `ends`.
  void (*tabsAndLineEnds)(const uint8_t* p, size_t windows, uint64_t* tabs, uint64_t* ends);
  // CR and LF.
  void (*lineEnds)(const uint8_t* p, size_t windows, uint64_t* ends);
  // Blanks, both quotes, tabs, and CR and LF: what blanks to tabs reads.
  void (*blanksQuotesTabsAndLineEnds)(const uint8_t* p, size_t windows, uint64_t* blanks, uint64_t* quotes,
                                      uint64_t* tabs, uint64_t* ends);
};

// The masks for this processor.
const ByteMasks& byteMasks();

// Windows per call: masks for 4 KiB at a time stay in the first-level cache.
inline constexpr size_t kMaskWindows = 64;

// Runs fill(q, windows) over batches of whole windows of the n bytes at p,
// then visit(k, offset) for each window k of the batch, at `offset` from p.
// The bytes after a last short window read as zeros, which no set holds.
template <typename Fill, typename Visit>
inline void inWindows(const uint8_t* p, size_t n, Fill fill, Visit visit) {
  for (size_t at = 0; at < n;) {
    size_t windows = std::min(kMaskWindows, (n - at) / 64);
    const uint8_t* q = p + at;
    alignas(32) uint8_t last[64];
    if (windows == 0) {
      std::memset(last, 0, sizeof last);
      std::memcpy(last, q, n - at);
      q = last;
      windows = 1;
    }
    fill(q, windows);
    for (size_t k = 0; k < windows; ++k) visit(k, at + 64 * k);
    at += 64 * windows;
  }
}

}  // namespace bytewarp
