#include "ops/lines/column_runs.h"

#include <algorithm>

#include "ops/lines/byte_masks.h"
#include "platform/cpu.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace bytewarp {
namespace {

using Bytes16 = uint8_t __attribute__((vector_size(16), aligned(1), may_alias));
using Bytes32 = uint8_t __attribute__((vector_size(32), aligned(1), may_alias));

// 32 bytes held in registers: one where the function they are part of may
// use AVX2, two of 16 bytes otherwise (one of 32 would go through memory).
struct Wide32 {
  Bytes32 bytes;
  static Wide32 at(const uint8_t* p) { return {*reinterpret_cast<const Bytes32*>(p)}; }
  void store(uint8_t* d) const { *reinterpret_cast<Bytes32*>(d) = bytes; }
};
struct Narrow32 {
  Bytes16 low, high;
  static Narrow32 at(const uint8_t* p) {
    return {*reinterpret_cast<const Bytes16*>(p), *reinterpret_cast<const Bytes16*>(p + 16)};
  }
  void store(uint8_t* d) const {
    *reinterpret_cast<Bytes16*>(d) = low;
    *reinterpret_cast<Bytes16*>(d + 16) = high;
  }
};

// The n >= 0 bytes at p: the first 64 always, then 32 at a time.
template <typename Chunk>
[[gnu::always_inline]] inline uint8_t* copyInMoves(uint8_t* d, const uint8_t* p, int64_t n) {
  Chunk::at(p).store(d);
  Chunk::at(p + 32).store(d + 32);
  for (int64_t i = 64; i < n; i += 32) Chunk::at(p + i).store(d + i);
  return d + n;
}
static_assert(kRunReach >= 64);

// The index of the lowest set bit of m != 0. The builtin's int costs a
// sign extension for every line; tzcnt runs as bsf where the processor
// lacks it, which gives the same for m != 0.
[[gnu::always_inline]] inline int64_t lowestBit(uint64_t m) {
#if defined(__x86_64__)
  int64_t i;
  asm("tzcnt %1, %0" : "=r"(i) : "r"(m) : "cc");
  return i;
#else
  return __builtin_ctzll(m);
#endif
}

// A run's place as addresses, which spare an addition per line and which
// a far column cannot take out of range as a pointer could be. Each line
// is known by its `mark`, a fixed `lead` after its start: the start
// itself, or where the column is. (Which one spares the most instructions
// the compiler decides: deleting, it is the start.)
struct Walk {
  uint64_t lead;
  uintptr_t mark;
  uintptr_t from;
  uint8_t* d;
  int64_t lines;

  Walk(const ColumnRun& r, int64_t lead)
      : lead(static_cast<uint64_t>(lead)), mark(reinterpret_cast<uintptr_t>(r.b + r.s) + this->lead),
        from(reinterpret_cast<uintptr_t>(r.b + r.from)), d(r.d), lines(r.lines) {}
  void end(ColumnRun& r) const {
    r.s = static_cast<int64_t>(mark - lead - reinterpret_cast<uintptr_t>(r.b));
    r.from = static_cast<int64_t>(from - reinterpret_cast<uintptr_t>(r.b));
    r.d = d;
    r.lines = lines;
  }
  // What is kept up to `to`.
  template <typename Chunk>
  void copyTo(uintptr_t to) {
    d = copyInMoves<Chunk>(d, reinterpret_cast<const uint8_t*>(from), static_cast<int64_t>(to - from));
  }
  // The next line begins after the line end at t.
  void nextLine(uintptr_t t) { mark = t + 1 + lead; }
};

// The lines whose ends are the bits of m, in the window at address w, each
// marked by its start. A line that reaches its column keeps what comes
// before and goes on after its position `last`, or at its end where that
// comes first: always, deleting to the line's end. Other lines are left
// alone.
template <typename Chunk, bool kToLineEnd>
[[gnu::always_inline]] inline void deleteInWindow(Walk& r, uint64_t m, uintptr_t w, uint64_t column,
                                                  uint64_t last) {
  for (; m != 0; m &= m - 1) {
    const uintptr_t t = w + static_cast<uint64_t>(lowestBit(m));
    const uintptr_t cut = r.mark + column;
    if (t > cut) {
      r.copyTo<Chunk>(cut);
      r.from = kToLineEnd ? t : std::min(t, r.mark + last);
      ++r.lines;
    }
    r.nextLine(t);
  }
}

// Each line marked by its column. `first` holds the first 32 bytes of the
// text: a text no longer than that takes one move.
template <typename Chunk, bool kShortText>
[[gnu::always_inline]] inline void insertInWindow(Walk& r, uint64_t m, uintptr_t w, const Chunk& first,
                                                  const uint8_t* text, int64_t length) {
  for (; m != 0; m &= m - 1) {
    const uintptr_t t = w + static_cast<uint64_t>(lowestBit(m));
    if (t > r.mark) {
      r.copyTo<Chunk>(r.mark);
      if constexpr (kShortText) {
        first.store(r.d);
        r.d += length;
      } else {
        r.d = copyInMoves<Chunk>(r.d, text, length);
      }
      r.from = r.mark;
      ++r.lines;
    }
    r.nextLine(t);
  }
}

// The runs over masks made in batches beforehand.
template <typename InWindow>
[[gnu::always_inline]] inline void runOverMasks(ColumnRun& run, int64_t w, int64_t windows, int64_t lead,
                                                InWindow inWindow) {
  uint64_t ends[kRunWindows];
  byteMasks().lineEnds(run.b + w, static_cast<size_t>(windows), ends);
  Walk r(run, lead);
  for (int64_t k = 0; k < windows; ++k) inWindow(r, ends[k], reinterpret_cast<uintptr_t>(run.b + w + 64 * k));
  r.end(run);
}

void deletePlain(ColumnRun& run, int64_t w, int64_t windows, int64_t column, int64_t last) {
  if (last >= kRunFar) {
    runOverMasks(run, w, windows, 0, [&](Walk& r, uint64_t m, uintptr_t at) {
      deleteInWindow<Narrow32, true>(r, m, at, column, last);
    });
  } else {
    runOverMasks(run, w, windows, 0, [&](Walk& r, uint64_t m, uintptr_t at) {
      deleteInWindow<Narrow32, false>(r, m, at, column, last);
    });
  }
}

void insertPlain(ColumnRun& run, int64_t w, int64_t windows, int64_t column, const uint8_t* text,
                 int64_t length) {
  const Narrow32 first = Narrow32::at(text);
  if (length <= 32) {
    runOverMasks(run, w, windows, column, [&](Walk& r, uint64_t m, uintptr_t at) {
      insertInWindow<Narrow32, true>(r, m, at, first, text, length);
    });
  } else {
    runOverMasks(run, w, windows, column, [&](Walk& r, uint64_t m, uintptr_t at) {
      insertInWindow<Narrow32, false>(r, m, at, first, text, length);
    });
  }
}

#if defined(__x86_64__)
// With AVX2, each window's mask is made just before its lines are edited,
// not stored with others and read back.
[[gnu::target("avx2"), gnu::always_inline]] inline uint64_t lineEndsAt(const uint8_t* p) {
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  const __m256i lf = _mm256_set1_epi8('\n'), cr = _mm256_set1_epi8('\r');
  const __m256i lowEnds = _mm256_or_si256(_mm256_cmpeq_epi8(low, lf), _mm256_cmpeq_epi8(low, cr));
  const __m256i highEnds = _mm256_or_si256(_mm256_cmpeq_epi8(high, lf), _mm256_cmpeq_epi8(high, cr));
  return static_cast<uint32_t>(_mm256_movemask_epi8(lowEnds)) |
         static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(highEnds))) << 32;
}

template <bool kToLineEnd>
[[gnu::target("avx2")]] void deleteWidely(ColumnRun& run, int64_t w, int64_t windows, int64_t column,
                                          int64_t last) {
  Walk r(run, 0);
  for (const uint8_t *p = run.b + w, *end = p + 64 * windows; p != end; p += 64)
    deleteInWindow<Wide32, kToLineEnd>(r, lineEndsAt(p), reinterpret_cast<uintptr_t>(p), column, last);
  r.end(run);
}

template <bool kShortText>
[[gnu::target("avx2")]] void insertWidely(ColumnRun& run, int64_t w, int64_t windows, int64_t column,
                                          const uint8_t* text, int64_t length) {
  const Wide32 first = Wide32::at(text);
  Walk r(run, column);
  for (const uint8_t *p = run.b + w, *end = p + 64 * windows; p != end; p += 64)
    insertInWindow<Wide32, kShortText>(r, lineEndsAt(p), reinterpret_cast<uintptr_t>(p), first, text, length);
  r.end(run);
}

void deleteWide(ColumnRun& run, int64_t w, int64_t windows, int64_t column, int64_t last) {
  if (last >= kRunFar) {
    deleteWidely<true>(run, w, windows, column, last);
  } else {
    deleteWidely<false>(run, w, windows, column, last);
  }
}

void insertWide(ColumnRun& run, int64_t w, int64_t windows, int64_t column, const uint8_t* text,
                int64_t length) {
  if (length <= 32) {
    insertWidely<true>(run, w, windows, column, text, length);
  } else {
    insertWidely<false>(run, w, windows, column, text, length);
  }
}
#endif

}  // namespace

DeleteRun deleteRunHere() {
#if defined(__x86_64__)
  if (cpu::has(cpu::kAvx2)) return deleteWide;
#endif
  return deletePlain;
}

InsertRun insertRunHere() {
#if defined(__x86_64__)
  if (cpu::has(cpu::kAvx2)) return insertWide;
#endif
  return insertPlain;
}

}  // namespace bytewarp
