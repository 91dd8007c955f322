#include "ops/lines/column_edits.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "ops/lines/byte_masks.h"
#include "platform/checked_math.h"
#include "platform/cpu.h"
#include "platform/pieces.h"
#include "platform/stretches.h"
#include "platform/write_cursor.h"

namespace bytewarp {
namespace {

// Insertions up to this long (all copies together) are written in one piece.
constexpr int64_t kJoinedInsertion = 4096;

// Past this many bytes still to write, the lines of a batch of windows go
// one by one through the cursor: a line that long costs its copy anyway.
constexpr int64_t kMostPending = 64 << 10;

// 32 bytes in one move: one instruction where the function it is part of
// may use AVX2, two otherwise.
using Bytes32 = uint8_t __attribute__((vector_size(32), aligned(1), may_alias));
[[gnu::always_inline]] inline void move32(uint8_t* d, const uint8_t* p) {
  *reinterpret_cast<Bytes32*>(d) = *reinterpret_cast<const Bytes32*>(p);
}

// The n >= 0 bytes at p, in fixed moves: the first 64 bytes always, then
// 32 at a time, so that up to 64 bytes past them are read and stored too.
// Returns the end of the n bytes stored.
[[gnu::always_inline]] inline uint8_t* copyInMoves(uint8_t* d, const uint8_t* p, int64_t n) {
  move32(d, p);
  move32(d + 32, p + 32);
  for (int64_t i = 64; i < n; i += 32) move32(d + i, p + i);
  return d + n;
}

// How far the fixed moves reach past the bytes they copy.
constexpr int64_t kMovesReach = 64;

// The common case of an edit, run over the line ends of a number of
// windows: where the current line starts, the first input byte not written
// yet, where the next output byte goes, and the lines edited.
struct Run {
  const uint8_t* s;
  const uint8_t* from;
  uint8_t* d;
  int64_t lines;
};

// A line that reaches the column keeps what comes before it and goes on
// after the deleted characters; no other line changes.
[[gnu::always_inline]] inline Run deleteRun(Run r, const uint64_t* ends, int64_t windows, const uint8_t* base,
                                            int64_t column, int64_t last) {
  const uint8_t* s = r.s;
  const uint8_t* from = r.from;
  uint8_t* d = r.d;
  int64_t lines = r.lines;
  for (const uint64_t* const stop = ends + windows; ends != stop; ++ends, base += 64) {
    for (uint64_t m = *ends; m != 0; m &= m - 1) {
      const uint8_t* t = base + __builtin_ctzll(m);
      const int64_t length = t - s;
      if (length > column) {
        d = copyInMoves(d, from, s + column - from);
        from = s + std::min(length, last);
        ++lines;
      }
      s = t + 1;
    }
  }
  return {s, from, d, lines};
}

// A line that reaches the column has the text before the character there.
// A text of up to 32 bytes is one move.
template <bool kShortText>
[[gnu::always_inline]] inline Run insertRun(Run r, const uint64_t* ends, int64_t windows, const uint8_t* base,
                                            int64_t column, const uint8_t* text, int64_t length) {
  const uint8_t* s = r.s;
  const uint8_t* from = r.from;
  uint8_t* d = r.d;
  int64_t lines = r.lines;
  for (const uint64_t* const stop = ends + windows; ends != stop; ++ends, base += 64) {
    for (uint64_t m = *ends; m != 0; m &= m - 1) {
      const uint8_t* t = base + __builtin_ctzll(m);
      if (t - s > column) {
        d = copyInMoves(d, from, s + column - from);
        if constexpr (kShortText) {
          move32(d, text);
          d += length;
        } else {
          d = copyInMoves(d, text, length);
        }
        from = s + column;
        ++lines;
      }
      s = t + 1;
    }
  }
  return {s, from, d, lines};
}

// The runs with the moves of the processor: 32 bytes in one where it has
// AVX2.
Run deleteRunPlain(Run r, const uint64_t* ends, int64_t windows, const uint8_t* base, int64_t column, int64_t last) {
  return deleteRun(r, ends, windows, base, column, last);
}
Run insertRunPlain(Run r, const uint64_t* ends, int64_t windows, const uint8_t* base, int64_t column,
                   const uint8_t* text, int64_t length) {
  return length <= 32 ? insertRun<true>(r, ends, windows, base, column, text, length)
                      : insertRun<false>(r, ends, windows, base, column, text, length);
}
#if defined(__x86_64__)
[[gnu::target("avx2")]] Run deleteRunWide(Run r, const uint64_t* ends, int64_t windows, const uint8_t* base,
                                          int64_t column, int64_t last) {
  return deleteRun(r, ends, windows, base, column, last);
}
[[gnu::target("avx2")]] Run insertRunWide(Run r, const uint64_t* ends, int64_t windows, const uint8_t* base,
                                          int64_t column, const uint8_t* text, int64_t length) {
  return length <= 32 ? insertRun<true>(r, ends, windows, base, column, text, length)
                      : insertRun<false>(r, ends, windows, base, column, text, length);
}
#endif

using DeleteRun = decltype(&deleteRunPlain);
using InsertRun = decltype(&insertRunPlain);

DeleteRun deleteRunHere() {
#if defined(__x86_64__)
  if (cpu::has(cpu::kAvx2)) return deleteRunWide;
#endif
  return deleteRunPlain;
}

InsertRun insertRunHere() {
#if defined(__x86_64__)
  if (cpu::has(cpu::kAvx2)) return insertRunWide;
#endif
  return insertRunPlain;
}
// The mask of the last n < 64 bytes of a buffer, read after zeros that
// hold no line end.
[[gnu::noinline]] uint64_t lastLineEnds(const ByteMasks& masks, const uint8_t* p, int64_t n) {
  alignas(32) uint8_t last[64] = {};
  std::memcpy(last, p, static_cast<size_t>(n));
  uint64_t ends;
  masks.lineEnds(last, 1, &ends);
  return ends;
}

// Where n bytes go at the cursor, once the output's buffer has room for
// them (what it holds is written out first where that makes the room); null
// where the buffer is smaller.
uint8_t* roomFor(WriteCursor& cursor, const Writer& out, int64_t n) {
  if (n > static_cast<int64_t>(out.options().blockSize) || !cursor.makeRoom(static_cast<size_t>(n))) return nullptr;
  return cursor.position();
}

// One buffer of the input as the edits see it: positions are offsets from
// its first byte. `s` is where the current line starts (before 0 when it
// began in an earlier buffer or a hole), `from` the first byte not written
// yet; once a line end has been seen in the buffer, from <= s.
struct Lines {
  const uint8_t* b;
  int64_t size;
  int64_t s;
  int64_t from;
};

// Runs the edit over every line of the input. The line ends come from
// 64-byte masks, a batch of windows at a time. Most lines go through the
// edit's `fast` loop, which stores with fixed moves straight into the
// writer's buffer: it runs over windows from which such moves stay inside
// the input buffer, once the output has room for all they can store, and
// only after the buffer's first line end (a line from before has its own
// position). Every other line goes through `line`, with the cursor; so
// does the rest of the buffer after its last line end, which `line` is
// given with no end (t = size). A hole of the input is a stretch of zeros,
// which `hole(pos, n)` writes itself, `pos` being the number of characters
// of its line before it.
template <typename Edit>
void editLines(Reader& in, Writer& out, Edit& edit) {
  int64_t pos = 0;
  WriteCursor cursor(out);
  const ByteMasks& masks = byteMasks();
  uint64_t ends[kMaskWindows];
  auto zeros = [&](int64_t n) {
    const auto handover = cursor.handOver();
    edit.hole(out, pos, n);
    pos += n;
    return n;
  };
  forEachStretch(in, zeros, [&](std::span<const uint8_t> src) {
    Lines at{src.data(), static_cast<int64_t>(src.size()), -pos, 0};
    auto slowly = [&](uint64_t m, int64_t offset) {
      for (; m != 0; m &= m - 1) {
        const int64_t t = offset + __builtin_ctzll(m);
        edit.line(cursor, at, t);
        at.s = t + 1;
      }
    };
    for (int64_t w = 0; w < at.size;) {
      const int64_t left = at.size - w;
      int64_t windows = std::min<int64_t>(kMaskWindows, left / 64);
      if (windows == 0) {
        slowly(lastLineEnds(masks, at.b + w, left), w);
        break;
      }
      masks.lineEnds(at.b + w, windows, ends);
      int64_t k = 0;
      for (; k < windows && at.s < 0; ++k) slowly(ends[k], w + 64 * k);
      // Window k is fast where the moves reach no further than the buffer
      // from any byte of it.
      const int64_t fast = left >= 64 + kMovesReach ? std::min(windows, (left - 64 - kMovesReach) / 64 + 1) : 0;
      const int64_t pending = w + 64 * fast - at.from;
      if (k < fast && pending <= kMostPending) {
        if (uint8_t* d = roomFor(cursor, out, edit.mostStored(pending))) {
          cursor.moveTo(edit.fast(d, at, ends + k, fast - k, w + 64 * k));
          k = fast;
        }
      }
      for (; k < windows; ++k) slowly(ends[k], w + 64 * k);
      w += 64 * windows;
    }
    edit.line(cursor, at, at.size);
    cursor.write(at.b + at.from, static_cast<size_t>(at.size - at.from), at.b + at.size);
    pos = at.size - at.s;
    return src.size();
  });
}

// Deletes the characters at positions column + 1 to `last` of every line.
class Deletion {
 public:
  Deletion(int64_t column, int64_t last) : column_(column), last_(std::max(last, column)) {}
  int64_t lines() const { return last_ > column_ ? lines_ : 0; }

  // The line's characters before t, those before the buffer already edited.
  void line(WriteCursor& cursor, Lines& at, int64_t t) {
    const int64_t length = t - at.s;
    const int64_t cut = std::min(column_, length), kept = std::min(last_, length);
    const int64_t first = std::max<int64_t>(at.s + cut, 0), after = std::max<int64_t>(at.s + kept, 0);
    lines_ += kept > cut && -at.s <= column_;
    cursor.write(at.b + at.from, static_cast<size_t>(first - at.from), at.b + at.size);
    at.from = after;
  }
  uint8_t* fast(uint8_t* d, Lines& at, const uint64_t* ends, int64_t windows, int64_t offset) {
    const Run r = run_({at.b + at.s, at.b + at.from, d, lines_}, ends, windows, at.b + offset, column_, last_);
    at.s = r.s - at.b;
    at.from = r.from - at.b;
    lines_ = r.lines;
    return r.d;
  }
  // What `fast` may store for `pending` bytes of input.
  int64_t mostStored(int64_t pending) const { return pending + kMovesReach; }

  void hole(Writer& out, int64_t pos, int64_t n) {
    const int64_t deleted = std::max<int64_t>(std::min(pos + n, last_) - std::max(pos, column_), 0);
    if (deleted > 0 && pos <= column_) ++lines_;
    out.writeHole(n - deleted);
  }

 private:
  int64_t column_, last_;
  int64_t lines_ = 0;
  DeleteRun run_ = deleteRunHere();
};

// Writes `repeat` copies of `str` before the character at position
// column + 1 of every line that has one.
class Insertion {
 public:
  Insertion(int64_t column, std::string_view str, int64_t repeat)
      : column_(column < 0 ? INT64_MAX : column), str_(str), repeat_(repeat) {
    // The copies as one text where they are short, with room to be read in
    // fixed moves.
    const std::optional<int64_t> total = checkedProduct(repeat, static_cast<int64_t>(str.size()));
    joined_ = total && *total <= kJoinedInsertion;
    for (int64_t i = 0; joined_ && i < repeat; ++i) copies_.insert(copies_.end(), str.begin(), str.end());
    length_ = static_cast<int64_t>(copies_.size());
    copies_.resize(copies_.size() + kMovesReach);
  }
  int64_t lines() const { return lines_; }

  void line(WriteCursor& cursor, Lines& at, int64_t t) {
    if (t - at.s <= column_ || -at.s > column_) return;  // the column lies elsewhere
    const int64_t column = at.s + column_;
    cursor.write(at.b + at.from, static_cast<size_t>(column - at.from), at.b + at.size);
    if (joined_) {
      cursor.write(copies_.data(), static_cast<size_t>(length_), copies_.data() + copies_.size());
    } else {
      cursor.handOver()->writeRepeated(str_.data(), str_.size(), repeat_);
    }
    at.from = column;
    ++lines_;
  }
  uint8_t* fast(uint8_t* d, Lines& at, const uint64_t* ends, int64_t windows, int64_t offset) {
    const Run r = run_({at.b + at.s, at.b + at.from, d, lines_}, ends, windows, at.b + offset, column_,
                       copies_.data(), length_);
    at.s = r.s - at.b;
    at.from = r.from - at.b;
    lines_ = r.lines;
    return r.d;
  }
  // Each line that has the column holds at least column + 2 bytes with its
  // end. Copies that are not joined are never stored by `fast`.
  int64_t mostStored(int64_t pending) const {
    if (!joined_) return INT64_MAX;
    return pending + (pending / (std::min<int64_t>(column_, kMostPending) + 2) + 1) * length_ + kMovesReach;
  }

  void hole(Writer& out, int64_t pos, int64_t n) {
    if (pos > column_ || pos + n <= column_) {
      out.writeHole(n);
      return;
    }
    // The zeros before the column, the string, the rest of the line's zeros.
    out.writeHole(column_ - pos);
    out.writeRepeated(str_.data(), str_.size(), repeat_);
    out.writeHole(pos + n - column_);
    ++lines_;
  }

 private:
  int64_t column_;
  std::string_view str_;
  int64_t repeat_;
  bool joined_;
  std::vector<uint8_t> copies_;
  int64_t length_;
  int64_t lines_ = 0;
  InsertRun run_ = insertRunHere();
};

}  // namespace

// Every line is edited on its own: the input may be cut at any line end.
int64_t deletePerLine(Reader& in, Writer& out, int64_t column, int64_t lastDeleted, const PiecePlan& plan) {
  return editInPieces(in, out, nullptr, cutAtLineEnds(), plan, [&](PieceStreams& p) {
    Deletion edit(column, lastDeleted);
    editLines(p.in, p.out, edit);
    return edit.lines();
  });
}

int64_t insertPerLine(Reader& in, Writer& out, int64_t column, std::string_view str, int64_t repeat,
                      const PiecePlan& plan) {
  return editInPieces(in, out, nullptr, cutAtLineEnds(), plan, [&](PieceStreams& p) {
    Insertion edit(column, str, repeat);
    editLines(p.in, p.out, edit);
    return edit.lines();
  });
}

}  // namespace bytewarp
