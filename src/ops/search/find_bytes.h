// The occurrences of a byte string in a buffer. Candidates are found 16
// bytes at a time by the string's first and last bytes together, which
// stays fast when the first byte alone is common (text); where `vectors`
// says SSE2 may not be used (the caller asks platform/cpu.h once), byte by
// byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bytewarp {

// Up to `cap` occurrences from p on, leftmost first and never overlapping,
// in `found`; returns how many. Dense matches (every line end) are
// gathered in one pass of the scan, which makes no call while it runs.
// `resume` is where to go on: after the last one found when `cap` were
// found, and otherwise where an occurrence running past `e` could begin.
template <bool vectors>
[[gnu::noinline]] inline size_t findOccurrences(const uint8_t* p, const uint8_t* e, const uint8_t* s, size_t m,
                                                const uint8_t** found, size_t cap, const uint8_t*& resume) {
  size_t n = 0;
  resume = p;
  if (static_cast<size_t>(e - p) < m) return 0;
  const uint8_t* const lastStart = e - m;
  auto rest = [&](const uint8_t* at) { return m == 2 || std::memcmp(at + 1, s + 1, m - 2) == 0; };
  if (m == 1) {
    while (const void* at = std::memchr(p, s[0], static_cast<size_t>(e - p))) {
      found[n++] = static_cast<const uint8_t*>(at);
      p = found[n - 1] + 1;
      if (n == cap) break;
    }
    resume = n == cap ? p : e;
    return n;
  }
#if defined(__SSE2__)
  if constexpr (vectors) {
    const __m128i first = _mm_set1_epi8(static_cast<char>(s[0]));
    const __m128i last = _mm_set1_epi8(static_cast<char>(s[m - 1]));
    for (; p + 16 <= lastStart + 1; p += 16) {
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + m - 1));
      unsigned mask = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
      while (mask != 0) {
        const uint8_t* at = p + __builtin_ctz(mask);
        if (!rest(at)) {
          mask &= mask - 1;
          continue;
        }
        found[n++] = at;
        // Candidates inside this occurrence are no occurrences.
        const uint8_t* after = at + m;
        if (n == cap) {
          resume = after;
          return n;
        }
        if (after >= p + 16) {
          p = after - 16;  // the next window starts after it
          break;
        }
        mask &= ~0u << (after - p);
      }
    }
  }
#endif
  while (p <= lastStart) {
    if (p[0] == s[0] && p[m - 1] == s[m - 1] && rest(p)) {
      found[n++] = p;
      p += m;
      if (n == cap) {
        resume = p;
        return n;
      }
    } else {
      ++p;
    }
  }
  resume = p > lastStart + 1 ? p : lastStart + 1;
  return n;
}

}  // namespace bytewarp
