#include "ops/lines/column_edits.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "ops/lines/byte_masks.h"
#include "ops/lines/column_runs.h"
#include "platform/checked_math.h"
#include "platform/pieces.h"
#include "platform/stretches.h"
#include "platform/write_cursor.h"

namespace bytewarp {
namespace {

// Insertions up to this long (all copies together) are written in one piece.
constexpr int64_t kJoinedInsertion = 4096;

// The runs reckon with addresses up to kRunFar past the buffer, which only
// 64-bit addresses hold.
constexpr bool kRuns = sizeof(uintptr_t) >= 8;

// Past this many bytes still to write, the lines of a batch of windows go
// one by one through the cursor: a line that long costs its copy anyway.
constexpr int64_t kMostPending = 64 << 10;

// The mask of the last n < 64 bytes of a buffer, read after zeros that
// hold no line end.
uint64_t lastLineEnds(const ByteMasks& masks, const uint8_t* p, int64_t n) {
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

// Runs the edit over every line of the input. Most lines go through the
// edit's `run` (see column_runs.h): over windows from which its moves stay
// inside the input buffer, once the output has room for all they may
// store, and only after the buffer's first line end (a line from before
// has its own position). Every other line goes through `line`, with the
// cursor, its end found in 64-byte masks a batch of windows at a time; so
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
      if (left < 64) {
        slowly(lastLineEnds(masks, at.b + w, left), w);
        break;
      }
      // The windows from which the moves reach no further than the buffer.
      int64_t fast = 0;
      if (kRuns && at.s >= 0 && left >= 64 + kRunReach) fast = std::min(kRunWindows, (left - 64 - kRunReach) / 64 + 1);
      const int64_t pending = w + 64 * fast - at.from;
      if (fast > 0 && pending <= kMostPending) {
        if (uint8_t* d = roomFor(cursor, out, edit.mostStored(pending))) {
          ColumnRun run{at.b, at.s, at.from, d, 0};
          edit.run(run, w, fast);
          at.s = run.s;
          at.from = run.from;
          cursor.moveTo(run.d);
          w += 64 * fast;
          continue;
        }
      }
      // A batch of windows, or those up to the buffer's first line end.
      const int64_t windows = std::min<int64_t>(kMaskWindows, left / 64);
      masks.lineEnds(at.b + w, static_cast<size_t>(windows), ends);
      const bool first = at.s < 0;
      int64_t k = 0;
      while (k < windows && !(first && at.s >= 0)) {
        slowly(ends[k], w + 64 * k);
        ++k;
      }
      w += 64 * k;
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
  void run(ColumnRun& run, int64_t w, int64_t windows) {
    run_(run, w, windows, std::min(column_, kRunFar), std::min(last_, kRunFar));
    lines_ += run.lines;
  }
  // What `run` may store for `pending` bytes of input. A column before the
  // line never goes through it (no line then counts as changed).
  int64_t mostStored(int64_t pending) const { return column_ < 0 ? INT64_MAX : pending + kRunReach; }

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
    copies_.resize(copies_.size() + kRunReach);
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
  void run(ColumnRun& run, int64_t w, int64_t windows) {
    run_(run, w, windows, std::min(column_, kRunFar), copies_.data(), length_);
    lines_ += run.lines;
  }
  // Each line that has the column holds at least column + 2 bytes with its
  // end. Copies that are not joined never go through `run`.
  int64_t mostStored(int64_t pending) const {
    if (!joined_) return INT64_MAX;
    return pending + (pending / (std::min<int64_t>(column_, kMostPending) + 2) + 1) * length_ + kRunReach;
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
