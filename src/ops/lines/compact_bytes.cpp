/*
 * Gathers the kept bytes of a 64-byte window to the front of dst, turning marked bytes into the
 * mark first, in one of three ways with the same contract; compactBytes picks one per processor.
 * The byte path walks the set bits of keep, lowest first. The SSSE3 path takes eight groups of
 * eight bytes, each ending in an eight-byte store. The AVX-512 path marks and compresses the whole
 * window at once.
 */
#include "ops/lines/compact_bytes.h"

#include <array>
#include <cstring>

#include "platform/cpu.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace bytewarp {
namespace {

// For each mask of eight bits, the places of its set bits in order: the
// shuffle that gathers those bytes to the front.
constexpr std::array<uint64_t, 256> gatherOrders() {
  std::array<uint64_t, 256> orders{};
  // Byte n of an entry holds the index of the n-th set bit of m: for m = 0b101 that is 0x0200,
  // bytes 0 and 2. The zero high bytes make the shuffle repeat byte 0 there, past the counted
  // bytes.
  for (unsigned m = 0; m < 256; ++m) {
    uint64_t order = 0;
    int n = 0;
    for (unsigned i = 0; i < 8; ++i)
      if (m >> i & 1) order |= uint64_t{i} << (8 * n++);
    orders[m] = order;
  }
  return orders;
}
constexpr std::array<uint64_t, 256> kGatherOrders = gatherOrders();

constexpr std::array<uint8_t, 256> bitCounts() {
  std::array<uint8_t, 256> counts{};
  for (unsigned m = 0; m < 256; ++m) counts[m] = static_cast<uint8_t>(__builtin_popcount(m));
  return counts;
}
constexpr std::array<uint8_t, 256> kBitCounts = bitCounts();

// For each mask of eight bits, a word with 0xFF in the bytes of its set bits.
constexpr std::array<uint64_t, 256> byteSpreads() {
  std::array<uint64_t, 256> spreads{};
  for (unsigned m = 0; m < 256; ++m)
    for (unsigned i = 0; i < 8; ++i)
      if (m >> i & 1) spreads[m] |= uint64_t{0xFF} << (8 * i);
  return spreads;
}
constexpr std::array<uint64_t, 256> kByteSpreads = byteSpreads();

size_t plainCompact(const uint8_t* src, uint64_t keep, uint64_t marks, uint8_t mark, uint8_t* dst) {
  uint8_t* d = dst;
  for (uint64_t m = keep; m != 0; m &= m - 1) {
    const int i = __builtin_ctzll(m);
    *d++ = (marks >> i & 1) != 0 ? mark : src[i];
  }
  return static_cast<size_t>(d - dst);
}

#if defined(__x86_64__)
[[gnu::target("ssse3")]] size_t shuffleCompact(const uint8_t* src, uint64_t keep, uint64_t marks, uint8_t mark,
                                                uint8_t* dst) {
  uint8_t* d = dst;
  const uint64_t marked = 0x0101010101010101 * mark;
  for (int group = 0; group < 8; ++group, src += 8, keep >>= 8, marks >>= 8) {
    const unsigned m = keep & 0xFF;
    uint64_t word;
    std::memcpy(&word, src, 8);
    const uint64_t spread = kByteSpreads[marks & 0xFF];
    // Marks are applied before the shuffle: with marks 0b10 the spread is 0xFF00, so byte 1
    // becomes `mark`.
    word = (word & ~spread) | (marked & spread);
    const __m128i bytes = _mm_cvtsi64_si128(static_cast<long long>(word));
    const __m128i order = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kGatherOrders[m]));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_shuffle_epi8(bytes, order));
    // Advancing by the kept count only lets the next group's store overwrite this group's extra
    // bytes.
    d += kBitCounts[m];
  }
  return static_cast<size_t>(d - dst);
}

// One instruction gathers the whole window.
[[gnu::target("avx512bw,avx512vbmi2")]] size_t wideCompact(const uint8_t* src, uint64_t keep, uint64_t marks,
                                                           uint8_t mark, uint8_t* dst) {
  const __m512i bytes = _mm512_mask_set1_epi8(_mm512_loadu_si512(src), marks, static_cast<char>(mark));
  _mm512_storeu_si512(dst, _mm512_maskz_compress_epi8(keep, bytes));
  return static_cast<size_t>(__builtin_popcountll(keep));
}
#endif

}  // namespace

CompactBytes compactBytes() {
#if defined(__x86_64__)
  // AVX-512 is tested before SSSE3, and the first way found is returned.
  if (cpu::has(cpu::kAvx512)) return wideCompact;
  if (cpu::has(cpu::kSsse3)) return shuffleCompact;
#endif
  return plainCompact;
}

}  // namespace bytewarp
