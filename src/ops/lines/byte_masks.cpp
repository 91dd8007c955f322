#include "ops/lines/byte_masks.h"

#include "platform/cpu.h"

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bytewarp {
namespace {

template <uint8_t... Set>
struct Bytes {};

constexpr Bytes<'\t'> kTab;
constexpr Bytes<'\r', '\n'> kLineEnd;
constexpr Bytes<'\t', '\r', '\n', '"', '\''> kTabEvent;

// Byte by byte, for processors without SSE2.
template <uint8_t... Set>
uint64_t plainMask(Bytes<Set...>, const uint8_t* p) {
  uint64_t mask = 0;
  for (int i = 0; i < 64; ++i) mask |= static_cast<uint64_t>(((p[i] == Set) || ...)) << i;
  return mask;
}

#if defined(__SSE2__)
template <uint8_t... Set>
inline uint64_t narrowMask(Bytes<Set...>, const uint8_t* p) {
  uint64_t mask = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    __m128i hit = _mm_setzero_si128();
    ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(Set))))), ...);
    mask |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(hit))) << (16 * k);
  }
  return mask;
}
#endif

template <uint8_t... A, uint8_t... B>
void plainMasks(Bytes<A...> a, Bytes<B...> b, const uint8_t* p, size_t windows, uint64_t* ma, uint64_t* mb) {
  for (size_t w = 0; w < windows; ++w, p += 64) {
    ma[w] = plainMask(a, p);
    if constexpr (sizeof...(B) > 0) mb[w] = plainMask(b, p);
  }
}

const ByteMasks kPlain = {
    [](const uint8_t* p, size_t n, uint64_t* t, uint64_t* e) { plainMasks(kTab, kLineEnd, p, n, t, e); },
    [](const uint8_t* p, size_t n, uint64_t* e) { plainMasks(kLineEnd, Bytes<>{}, p, n, e, nullptr); },
    [](const uint8_t* p, size_t n, uint64_t* e) { plainMasks(kTabEvent, Bytes<>{}, p, n, e, nullptr); },
};

#if defined(__SSE2__)
template <uint8_t... A, uint8_t... B>
void narrowMasks(Bytes<A...> a, Bytes<B...> b, const uint8_t* p, size_t windows, uint64_t* ma, uint64_t* mb) {
  for (size_t w = 0; w < windows; ++w, p += 64) {
    ma[w] = narrowMask(a, p);
    if constexpr (sizeof...(B) > 0) mb[w] = narrowMask(b, p);
  }
}

const ByteMasks kNarrow = {
    [](const uint8_t* p, size_t n, uint64_t* t, uint64_t* e) { narrowMasks(kTab, kLineEnd, p, n, t, e); },
    [](const uint8_t* p, size_t n, uint64_t* e) { narrowMasks(kLineEnd, Bytes<>{}, p, n, e, nullptr); },
    [](const uint8_t* p, size_t n, uint64_t* e) { narrowMasks(kTabEvent, Bytes<>{}, p, n, e, nullptr); },
};
#endif

#if defined(__x86_64__)
// Functions with their own target cannot be helped by lambdas or by
// functions without it, so the two masks are spelt out.
template <uint8_t... A, uint8_t... B>
[[gnu::target("avx2")]] void wideMasks(Bytes<A...>, Bytes<B...>, const uint8_t* p, size_t windows, uint64_t* ma,
                                       uint64_t* mb) {
  for (size_t w = 0; w < windows; ++w, p += 64) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    __m256i aLow = _mm256_setzero_si256(), aHigh = _mm256_setzero_si256();
    ((aLow = _mm256_or_si256(aLow, _mm256_cmpeq_epi8(low, _mm256_set1_epi8(static_cast<char>(A))))), ...);
    ((aHigh = _mm256_or_si256(aHigh, _mm256_cmpeq_epi8(high, _mm256_set1_epi8(static_cast<char>(A))))), ...);
    ma[w] = static_cast<uint32_t>(_mm256_movemask_epi8(aLow)) |
            static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(aHigh))) << 32;
    if constexpr (sizeof...(B) > 0) {
      __m256i bLow = _mm256_setzero_si256(), bHigh = _mm256_setzero_si256();
      ((bLow = _mm256_or_si256(bLow, _mm256_cmpeq_epi8(low, _mm256_set1_epi8(static_cast<char>(B))))), ...);
      ((bHigh = _mm256_or_si256(bHigh, _mm256_cmpeq_epi8(high, _mm256_set1_epi8(static_cast<char>(B))))), ...);
      mb[w] = static_cast<uint32_t>(_mm256_movemask_epi8(bLow)) |
              static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(bHigh))) << 32;
    }
  }
}
#endif

#if defined(__x86_64__)
[[gnu::target("avx2")]] void wideTabsAndLineEnds(const uint8_t* p, size_t n, uint64_t* t, uint64_t* e) {
  wideMasks(kTab, kLineEnd, p, n, t, e);
}
[[gnu::target("avx2")]] void wideLineEnds(const uint8_t* p, size_t n, uint64_t* e) {
  wideMasks(kLineEnd, Bytes<>{}, p, n, e, nullptr);
}
[[gnu::target("avx2")]] void wideTabEvents(const uint8_t* p, size_t n, uint64_t* e) {
  wideMasks(kTabEvent, Bytes<>{}, p, n, e, nullptr);
}
const ByteMasks kWide = {wideTabsAndLineEnds, wideLineEnds, wideTabEvents};
#endif

}  // namespace

const ByteMasks& byteMasks() {
#if defined(__x86_64__)
  if (cpu::has(cpu::kAvx2)) return kWide;
#endif
#if defined(__SSE2__)
  if (cpu::has(cpu::kSse2)) return kNarrow;
#endif
  return kPlain;
}

}  // namespace bytewarp
