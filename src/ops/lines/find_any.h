// The places of a small set of bytes in a buffer, found 64 bytes at a time
// with vector compares folded into a bit mask: the line engines visit only
// the bytes that change their state and copy everything between in one go.
#pragma once

#include <cstddef>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bytewarp {

template <size_t N>
class ByteSet {
 public:
  explicit constexpr ByteSet(const uint8_t (&bytes)[N]) {
    for (size_t i = 0; i < N; ++i) bytes_[i] = bytes[i];
  }

  bool has(uint8_t c) const {
    for (size_t i = 0; i < N; ++i)
      if (c == bytes_[i]) return true;
    return false;
  }

  // Bit i set where p[i] is in the set, for the 64 bytes from p.
  uint64_t mask64(const uint8_t* p) const {
#if defined(__SSE2__)
    uint64_t mask = 0;
    for (int k = 0; k < 4; ++k) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
      __m128i hit = _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(bytes_[0])));
      for (size_t i = 1; i < N; ++i)
        hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(bytes_[i]))));
      mask |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(hit))) << (16 * k);
    }
    return mask;
#else
    return maskOf(p, 64);
#endif
  }

  // The same for the n < 64 bytes from p.
  uint64_t maskOf(const uint8_t* p, size_t n) const {
    uint64_t mask = 0;
    for (size_t i = 0; i < n; ++i) mask |= static_cast<uint64_t>(has(p[i])) << i;
    return mask;
  }

  // Calls visit(i) for every i in [0, n) where p[i] is in the set, in order.
  template <typename Visit>
  void forEach(const uint8_t* p, size_t n, Visit visit) const {
    size_t w = 0;
    for (; w + 64 <= n; w += 64)
      for (uint64_t m = mask64(p + w); m != 0; m &= m - 1) visit(w + static_cast<size_t>(__builtin_ctzll(m)));
    for (uint64_t m = maskOf(p + w, n - w); m != 0; m &= m - 1) visit(w + static_cast<size_t>(__builtin_ctzll(m)));
  }

 private:
  uint8_t bytes_[N] = {};
};

}  // namespace bytewarp
