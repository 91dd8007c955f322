/*
 * Marks, for each 64-byte window, which bytes are tabs, carriage returns or line feeds, blanks, or
 * single or double quotes, as one 64-bit mask per set per window. Each table holds three entry
 * points that fill one, two or four mask arrays from the same bytes; the caller supplies windows
 * times 64 readable bytes and arrays of one word per window. Four tables compute the same masks,
 * byte by byte, with SSE2, AVX2 or AVX-512, and byteMasks picks one from the processor's features.
 */
#include "ops/lines/byte_masks.h"

#include <array>

#include "platform/cpu.h"

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bytewarp {
namespace {

// An empty tag: its template arguments are the set, and folding over them compares one byte with
// every member, so a set of two costs two compares.
template <uint8_t... Set>
struct Bytes {};

using Tab = Bytes<'\t'>;
using LineEnd = Bytes<'\r', '\n'>;
using Blank = Bytes<' '>;
using Quote = Bytes<'"', '\''>;

// The masks of several sets, one output each, window after window.
template <class... Sets>
using Outputs = std::array<uint64_t*, sizeof...(Sets)>;

// Byte by byte, for processors without SSE2.
template <uint8_t... Set>
uint64_t plainMask(Bytes<Set...>, const uint8_t* p) {
  uint64_t mask = 0;
  // Bit i stands for byte i of the window: a window whose bytes 2 and 3 are a carriage return and
  // a line feed gets 0xC for LineEnd.
  for (int i = 0; i < 64; ++i) mask |= static_cast<uint64_t>(((p[i] == Set) || ...)) << i;
  return mask;
}

template <class... Sets>
void plainMasks(const uint8_t* p, size_t windows, Outputs<Sets...> out) {
  for (size_t w = 0; w < windows; ++w, p += 64) {
    // The comma fold runs left to right, so out[0] takes the first set's mask, out[1] the
    // second's, matching the order of Sets.
    size_t i = 0;
    ((out[i++][w] = plainMask(Sets{}, p)), ...);
  }
}

// The three entries, in order: tabs with line ends, line ends alone, and blanks, quotes, tabs and
// line ends, each mask array in the order its parameters name.
const ByteMasks kPlain = {
    [](const uint8_t* p, size_t n, uint64_t* t, uint64_t* e) { plainMasks<Tab, LineEnd>(p, n, {t, e}); },
    [](const uint8_t* p, size_t n, uint64_t* e) { plainMasks<LineEnd>(p, n, {e}); },
    [](const uint8_t* p, size_t n, uint64_t* b, uint64_t* q, uint64_t* t, uint64_t* e) {
      plainMasks<Blank, Quote, Tab, LineEnd>(p, n, {b, q, t, e});
    },
};

#if defined(__SSE2__)
template <uint8_t... Set>
inline uint64_t narrowMask(Bytes<Set...>, const uint8_t* p) {
  uint64_t mask = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    __m128i hit = _mm_setzero_si128();
    ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(Set))))), ...);
    // Each 16-byte quarter gives a 16-bit movemask, shifted to bits 16k to 16k+15 of the window's
    // mask.
    mask |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(hit))) << (16 * k);
  }
  return mask;
}

template <class... Sets>
void narrowMasks(const uint8_t* p, size_t windows, Outputs<Sets...> out) {
  for (size_t w = 0; w < windows; ++w, p += 64) {
    size_t i = 0;
    ((out[i++][w] = narrowMask(Sets{}, p)), ...);
  }
}

const ByteMasks kNarrow = {
    [](const uint8_t* p, size_t n, uint64_t* t, uint64_t* e) { narrowMasks<Tab, LineEnd>(p, n, {t, e}); },
    [](const uint8_t* p, size_t n, uint64_t* e) { narrowMasks<LineEnd>(p, n, {e}); },
    [](const uint8_t* p, size_t n, uint64_t* b, uint64_t* q, uint64_t* t, uint64_t* e) {
      narrowMasks<Blank, Quote, Tab, LineEnd>(p, n, {b, q, t, e});
    },
};
#endif

#if defined(__x86_64__)
// Functions with their own target cannot be helped by lambdas or by
// functions without it: the wide ones are spelt out, each with the target.
template <uint8_t... Set>
[[gnu::target("avx2")]] inline uint64_t wideMask(Bytes<Set...>, __m256i low, __m256i high) {
  __m256i hitLow = _mm256_setzero_si256(), hitHigh = _mm256_setzero_si256();
  ((hitLow = _mm256_or_si256(hitLow, _mm256_cmpeq_epi8(low, _mm256_set1_epi8(static_cast<char>(Set))))), ...);
  ((hitHigh = _mm256_or_si256(hitHigh, _mm256_cmpeq_epi8(high, _mm256_set1_epi8(static_cast<char>(Set))))), ...);
  // The movemask is an int whose bit 31 may be set; casting to uint32_t first keeps it from
  // widening into ones across the high half.
  return static_cast<uint32_t>(_mm256_movemask_epi8(hitLow)) |
         static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(hitHigh))) << 32;
}

template <class... Sets>
[[gnu::target("avx2")]] void wideMasks(const uint8_t* p, size_t windows, Outputs<Sets...> out) {
  for (size_t w = 0; w < windows; ++w, p += 64) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    size_t i = 0;
    ((out[i++][w] = wideMask(Sets{}, low, high)), ...);
  }
}

[[gnu::target("avx2")]] void wideTabsAndLineEnds(const uint8_t* p, size_t n, uint64_t* t, uint64_t* e) {
  wideMasks<Tab, LineEnd>(p, n, {t, e});
}
[[gnu::target("avx2")]] void wideLineEnds(const uint8_t* p, size_t n, uint64_t* e) { wideMasks<LineEnd>(p, n, {e}); }
[[gnu::target("avx2")]] void wideBlanksQuotesTabsAndLineEnds(const uint8_t* p, size_t n, uint64_t* b, uint64_t* q,
                                                             uint64_t* t, uint64_t* e) {
  wideMasks<Blank, Quote, Tab, LineEnd>(p, n, {b, q, t, e});
}
const ByteMasks kWide = {wideTabsAndLineEnds, wideLineEnds, wideBlanksQuotesTabsAndLineEnds};

// AVX-512 compares 64 bytes into a mask in one instruction.
template <uint8_t... Set>
[[gnu::target("avx512bw")]] inline uint64_t widestMask(Bytes<Set...>, __m512i bytes) {
  // One compare per member yields a 64-bit mask directly; the fold ORs them.
  return (_mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(static_cast<char>(Set))) | ...);
}

template <class... Sets>
[[gnu::target("avx512bw")]] void widestMasks(const uint8_t* p, size_t windows, Outputs<Sets...> out) {
  for (size_t w = 0; w < windows; ++w, p += 64) {
    const __m512i bytes = _mm512_loadu_si512(p);
    size_t i = 0;
    ((out[i++][w] = widestMask(Sets{}, bytes)), ...);
  }
}

[[gnu::target("avx512bw")]] void widestTabsAndLineEnds(const uint8_t* p, size_t n, uint64_t* t, uint64_t* e) {
  widestMasks<Tab, LineEnd>(p, n, {t, e});
}
[[gnu::target("avx512bw")]] void widestLineEnds(const uint8_t* p, size_t n, uint64_t* e) {
  widestMasks<LineEnd>(p, n, {e});
}
[[gnu::target("avx512bw")]] void widestBlanksQuotesTabsAndLineEnds(const uint8_t* p, size_t n, uint64_t* b,
                                                                 uint64_t* q, uint64_t* t, uint64_t* e) {
  widestMasks<Blank, Quote, Tab, LineEnd>(p, n, {b, q, t, e});
}
const ByteMasks kWidest = {widestTabsAndLineEnds, widestLineEnds, widestBlanksQuotesTabsAndLineEnds};
#endif

}  // namespace

// Checked on each call, widest first: AVX-512, then AVX2 (only on x86-64 builds), then SSE2 where
// compiled in, else the byte-by-byte table; all four give the same masks.
const ByteMasks& byteMasks() {
#if defined(__x86_64__)
  if (cpu::has(cpu::kAvx512)) return kWidest;
  if (cpu::has(cpu::kAvx2)) return kWide;
#endif
#if defined(__SSE2__)
  if (cpu::has(cpu::kSse2)) return kNarrow;
#endif
  return kPlain;
}

}  // namespace bytewarp
