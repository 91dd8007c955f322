#include "ops/lines/column_edits.h"

#include <algorithm>
#include <vector>

#include "ops/lines/byte_masks.h"
#include "platform/checked_math.h"
#include "platform/pieces.h"
#include "platform/stretches.h"
#include "platform/write_cursor.h"

namespace bytewarp {
namespace {

// Insertions up to this long (all copies together) are written in one piece.
constexpr int64_t kJoinedInsertion = 4096;

// Runs `segment(s, t, pos)` over every stretch [s, t) of characters between
// line ends, `pos` being the number of characters of its line before it,
// with the cursor and `from`, the first input byte not written yet: a
// segment writes what it keeps up to where it changes something and moves
// `from` on. A hole of the input is a stretch of zeros, which `hole(pos, n)`
// writes itself, through the writer.
template <typename Segment, typename Hole>
void forEachSegment(Reader& in, Writer& out, Segment segment, Hole hole) {
  int64_t pos = 0;
  WriteCursor cursor(out);
  const ByteMasks& masks = byteMasks();
  uint64_t ends[kMaskWindows];
  auto zeros = [&](int64_t n) {
    const auto handover = cursor.handOver();
    hole(pos, n);
    pos += n;
    return n;
  };
  forEachStretch(in, zeros, [&](std::span<const uint8_t> src) {
    const uint8_t* const b = src.data();
    const uint8_t* const e = b + src.size();
    const uint8_t* from = b;
    const uint8_t* start = b;  // the first character of the current stretch
    inWindows(
        b, src.size(), [&](const uint8_t* q, size_t windows) { masks.lineEnds(q, windows, ends); },
        [&](size_t k, size_t offset) {
          for (uint64_t m = ends[k]; m != 0; m &= m - 1) {
            const uint8_t* end = b + offset + __builtin_ctzll(m);
            segment(start, end, pos, cursor, from, e);
            pos = 0;
            start = end + 1;
          }
        });
    segment(start, e, pos, cursor, from, e);
    pos += e - start;
    cursor.write(from, static_cast<size_t>(e - from), e);
    return src.size();
  });
}

}  // namespace

static int64_t deleteInOrder(Reader& in, Writer& out, int64_t column, int64_t lastDeleted) {
  int64_t lines = 0;
  forEachSegment(
      in, out,
      [&](const uint8_t* s, const uint8_t* t, int64_t pos, WriteCursor& cursor, const uint8_t*& from,
          const uint8_t* e) {
        // Characters pos + 1 .. pos + (t - s): those from `column` to
        // `lastDeleted` (counted from 1) go, clamped to the stretch.
        const int64_t length = t - s;
        const int64_t first = std::clamp<int64_t>(column - pos, 0, length);
        const int64_t after = std::clamp<int64_t>(lastDeleted - pos, first, length);
        lines += first != after && pos <= column;
        cursor.write(from, static_cast<size_t>(s + first - from), e);
        from = s + after;
      },
      [&](int64_t pos, int64_t n) {
        const int64_t deleted = std::max<int64_t>(std::min(pos + n, lastDeleted) - std::max(pos, column), 0);
        if (deleted > 0 && pos <= column) ++lines;
        out.writeHole(n - deleted);
      });
  return lines;
}

static int64_t insertInOrder(Reader& in, Writer& out, int64_t column, std::string_view str, int64_t repeat) {
  int64_t lines = 0;
  if (column < 0) column = INT64_MAX;  // no line has a character there
  // The copies as one text where they are short, with room to be read in
  // one fixed move.
  const std::optional<int64_t> total = checkedProduct(repeat, static_cast<int64_t>(str.size()));
  const bool joined = total && *total <= kJoinedInsertion;
  std::vector<uint8_t> copies;
  for (int64_t i = 0; joined && i < repeat; ++i) copies.insert(copies.end(), str.begin(), str.end());
  const size_t copiesLength = copies.size();
  copies.resize(copiesLength + 32);
  const uint8_t* const text = copies.data();
  forEachSegment(
      in, out,
      [&](const uint8_t* s, const uint8_t* t, int64_t pos, WriteCursor& cursor, const uint8_t*& from,
          const uint8_t* e) {
        if (pos > column || pos + (t - s) <= column) return;
        const uint8_t* at = s + (column - pos);
        cursor.write(from, static_cast<size_t>(at - from), e);
        if (joined) {
          cursor.write(text, copiesLength, text + copiesLength + 32);
        } else {
          cursor.handOver()->writeRepeated(str.data(), str.size(), repeat);
        }
        from = at;
        ++lines;
      },
      [&](int64_t pos, int64_t n) {
        if (pos > column || pos + n <= column) {
          out.writeHole(n);
          return;
        }
        // The zeros before the column, the string, the rest of the line's zeros.
        out.writeHole(column - pos);
        out.writeRepeated(str.data(), str.size(), repeat);
        out.writeHole(pos + n - column);
        ++lines;
      });
  return lines;
}

// Every line is edited on its own: the input may be cut at any line end.
int64_t deletePerLine(Reader& in, Writer& out, int64_t column, int64_t lastDeleted, const PiecePlan& plan) {
  return editInPieces(in, out, nullptr, cutAtLineEnds(), plan,
                      [&](PieceStreams& p) { return deleteInOrder(p.in, p.out, column, lastDeleted); });
}

int64_t insertPerLine(Reader& in, Writer& out, int64_t column, std::string_view str, int64_t repeat,
                      const PiecePlan& plan) {
  return editInPieces(in, out, nullptr, cutAtLineEnds(), plan,
                      [&](PieceStreams& p) { return insertInOrder(p.in, p.out, column, str, repeat); });
}

}  // namespace bytewarp
