#include "ops/search/dense_replace.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/cpu.h"

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bytewarp {

DenseReplace::DenseReplace(const uint8_t* find, size_t m, const uint8_t* copies, size_t copiesLength)
    : find(find), m(m), copies(copies), copiesLength(copiesLength) {
  if (m > 2 && m - 2 <= 8) {
    std::memcpy(&middle, find + 1, m - 2);
    middleMask = ~uint64_t{0} >> (8 * (10 - m));
  }
}

size_t denseRoom(const DenseReplace& r, size_t windows) {
  const size_t span = 64 * windows;
  const size_t growth = r.copiesLength > r.m ? r.copiesLength - r.m : 0;
  // The last occurrence may end m - 1 bytes past the chunk; the fixed moves
  // store up to 63 bytes past the end of what they count.
  return span + r.m + (span / r.m + 1) * growth + 128;
}

namespace {

enum class Scan { kPlain, kSse2, kAvx2 };

// Bit j of masks[w]: p[64w + j] is `first` and p[64w + j + lastAt] is `last`.
void plainMasks(const uint8_t* p, size_t windows, uint8_t first, uint8_t last, size_t lastAt, uint64_t* masks) {
  for (size_t w = 0; w < windows; ++w, p += 64) {
    uint64_t mask = 0;
    for (unsigned j = 0; j < 64; ++j) mask |= static_cast<uint64_t>(p[j] == first && p[j + lastAt] == last) << j;
    masks[w] = mask;
  }
}

#if defined(__SSE2__)
void narrowMasks(const uint8_t* p, size_t windows, uint8_t first, uint8_t last, size_t lastAt, uint64_t* masks) {
  const __m128i f = _mm_set1_epi8(static_cast<char>(first)), l = _mm_set1_epi8(static_cast<char>(last));
  for (size_t w = 0; w < windows; ++w, p += 64) {
    uint64_t mask = 0;
    for (unsigned i = 0; i < 64; i += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + lastAt));
      const __m128i both = _mm_and_si128(_mm_cmpeq_epi8(a, f), _mm_cmpeq_epi8(b, l));
      mask |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(both))) << i;
    }
    masks[w] = mask;
  }
}
#endif

#if defined(__x86_64__)
[[gnu::target("avx2")]] void wideMasks(const uint8_t* p, size_t windows, uint8_t first, uint8_t last, size_t lastAt,
                                       uint64_t* masks) {
  const __m256i f = _mm256_set1_epi8(static_cast<char>(first)), l = _mm256_set1_epi8(static_cast<char>(last));
  // A lambda would not have this function's target: the halves are spelt out.
  for (size_t w = 0; w < windows; ++w, p += 64) {
    const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + lastAt));
    const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 + lastAt));
    const auto low = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a0, f), _mm256_cmpeq_epi8(b0, l))));
    const auto high = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a1, f), _mm256_cmpeq_epi8(b1, l))));
    masks[w] = low | static_cast<uint64_t>(high) << 32;
  }
}
#endif

// 32 bytes moved at once: one move where the function has AVX (memcpy
// would be split in halves), two otherwise.
typedef uint8_t Bytes32 __attribute__((vector_size(32), aligned(1), may_alias));
[[gnu::always_inline]] inline void move32(uint8_t* d, const uint8_t* s) {
  *reinterpret_cast<Bytes32*>(d) = *reinterpret_cast<const Bytes32*>(s);
}

// The bytes [from, to) at d, in moves of 32 bytes: up to 63 bytes past `to`
// are read and past d + (to - from) stored over.
[[gnu::always_inline]] inline uint8_t* copyAhead(uint8_t* d, const uint8_t* from, const uint8_t* to) {
  const auto n = static_cast<size_t>(to - from);
  move32(d, from);
  move32(d + 32, from + 32);
  for (size_t i = 64; i < n; i += 32) move32(d + i, from + i);
  return d + n;
}

// Whether the middle bytes of the find string (past the first, before the
// last) lie at at + 1.
[[gnu::noinline]] bool longMiddleMatches(const DenseReplace& r, const uint8_t* at) {
  return std::memcmp(at + 1, r.find + 1, r.m - 2) == 0;
}

// `middle`: the find string has bytes between its first and its last.
// `overlaps`: its first byte comes again in it, so that a candidate may lie
// inside an occurrence (no other can). `places`: the occurrences' places
// are kept, not only counted.
template <Scan scan, bool middle, bool overlaps, bool places>
[[gnu::always_inline]] inline uint8_t* chunkBody(const DenseReplace& r, const uint8_t* p, size_t windows,
                                                 const uint8_t*& emittedAt, uint8_t* d, int64_t position,
                                                 int64_t* found, size_t& count) {
  uint64_t masks[kDenseWindows];
  const uint8_t first = r.find[0], last = r.find[r.m - 1];
#if defined(__x86_64__)
  if constexpr (scan == Scan::kAvx2) wideMasks(p, windows, first, last, r.m - 1, masks);
#endif
#if defined(__SSE2__)
  if constexpr (scan == Scan::kSse2) narrowMasks(p, windows, first, last, r.m - 1, masks);
#endif
  if constexpr (scan == Scan::kPlain) plainMasks(p, windows, first, last, r.m - 1, masks);
  // Locals, which the stores into the output cannot change.
  const uint8_t* emitted = emittedAt;
  int64_t* place = found + count;
  size_t n = count;
  const size_t m = r.m;
  const size_t copiesLength = r.copiesLength;
  const uint64_t middleWord = r.middle, middleMask = r.middleMask;
  const Bytes32 copies = *reinterpret_cast<const Bytes32*>(r.copies);
  auto middleMatches = [&](const uint8_t* at) __attribute__((always_inline)) {
    if constexpr (!middle) return true;
    if (middleMask != 0) {
      uint64_t word;
      std::memcpy(&word, at + 1, 8);
      return ((word ^ middleWord) & middleMask) == 0;
    }
    return longMiddleMatches(r, at);
  };
  // A place's position, less its address.
  [[maybe_unused]] const int64_t offset = position - reinterpret_cast<intptr_t>(p);
  const uint8_t* window = p;
  for (size_t w = 0; w < windows; ++w, window += 64) {
    for (uint64_t mask = masks[w]; mask != 0; mask &= mask - 1) {
      const uint8_t* const at = window + static_cast<uint32_t>(__builtin_ctzll(mask));
      if (overlaps && at < emitted) continue;  // inside the last occurrence
      if (!middleMatches(at)) continue;
      d = copyAhead(d, emitted, at);
      *reinterpret_cast<Bytes32*>(d) = copies;
      d += copiesLength;
      if constexpr (places) {
        *place++ = reinterpret_cast<intptr_t>(at) + offset;
      } else {
        ++n;
      }
      emitted = at + m;
    }
  }
  if (emitted < window) {
    d = copyAhead(d, emitted, window);
    emitted = window;
  }
  emittedAt = emitted;
  count = places ? static_cast<size_t>(place - found) : n;
  return d;
}

template <bool middle, bool overlaps, bool places>
uint8_t* plainChunk(const DenseReplace& r, const uint8_t* p, size_t windows, const uint8_t*& emitted, uint8_t* d,
                    int64_t position, int64_t* found, size_t& n) {
  return chunkBody<Scan::kPlain, middle, overlaps, places>(r, p, windows, emitted, d, position, found, n);
}
#if defined(__SSE2__)
template <bool middle, bool overlaps, bool places>
uint8_t* narrowChunk(const DenseReplace& r, const uint8_t* p, size_t windows, const uint8_t*& emitted, uint8_t* d,
                     int64_t position, int64_t* found, size_t& n) {
  return chunkBody<Scan::kSse2, middle, overlaps, places>(r, p, windows, emitted, d, position, found, n);
}
#endif
#if defined(__x86_64__)
// The moves of the chunk's bytes are 32 bytes wide here.
template <bool middle, bool overlaps, bool places>
[[gnu::target("avx2")]] uint8_t* wideChunk(const DenseReplace& r, const uint8_t* p, size_t windows,
                                           const uint8_t*& emitted, uint8_t* d, int64_t position, int64_t* found,
                                           size_t& n) {
  return chunkBody<Scan::kAvx2, middle, overlaps, places>(r, p, windows, emitted, d, position, found, n);
}
#endif

template <template <bool, bool, bool> class Table, bool middle, bool overlaps>
DenseChunk pick(bool places) {
  return places ? Table<middle, overlaps, true>::f : Table<middle, overlaps, false>::f;
}
template <template <bool, bool, bool> class Table>
DenseChunk pick(bool middle, bool overlaps, bool places) {
  return middle ? (overlaps ? pick<Table, true, true>(places) : pick<Table, true, false>(places))
                : (overlaps ? pick<Table, false, true>(places) : pick<Table, false, false>(places));
}
template <bool a, bool b, bool c>
struct Plain {
  static constexpr DenseChunk f = plainChunk<a, b, c>;
};
#if defined(__SSE2__)
template <bool a, bool b, bool c>
struct Narrow {
  static constexpr DenseChunk f = narrowChunk<a, b, c>;
};
#endif
#if defined(__x86_64__)
template <bool a, bool b, bool c>
struct Wide {
  static constexpr DenseChunk f = wideChunk<a, b, c>;
};
#endif

}  // namespace

DenseChunk denseChunk(const DenseReplace& r, bool places) {
  if (r.copiesLength > 32) return nullptr;
  const bool middle = r.m > 2;
  const bool overlaps = std::find(r.find + 1, r.find + r.m, r.find[0]) != r.find + r.m;
#if defined(__x86_64__)
  if (cpu::has(cpu::kAvx2)) return pick<Wide>(middle, overlaps, places);
#endif
#if defined(__SSE2__)
  if (cpu::has(cpu::kSse2)) return pick<Narrow>(middle, overlaps, places);
#endif
  return pick<Plain>(middle, overlaps, places);
}

}  // namespace bytewarp
