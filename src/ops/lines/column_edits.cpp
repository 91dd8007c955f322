#include "ops/lines/column_edits.h"

#include <algorithm>

#include "ops/lines/find_any.h"

namespace bytewarp {
namespace {

constexpr uint8_t kLineEndBytes[] = {'\r', '\n'};
constexpr ByteSet kLineEnds(kLineEndBytes);

// Runs `segment(at, n, pos, from, e)` over every stretch of characters
// between line ends: the stretch is the n bytes at `at`, `pos` the number of
// characters of its line before it, `e` the end of the buffer it lies in.
// The output is the input with what the segments change: `from` is the
// first input byte not written yet, which a segment moves on after writing
// what it keeps. A hole of the input is a stretch of zeros, which
// `hole(pos, n)` writes itself.
template <typename Segment, typename Hole>
void forEachStretch(Stream& in, Stream& out, Segment segment, Hole hole) {
  int64_t pos = 0;
  for (;;) {
    if (const int64_t n = in.holeAhead(); n > 0) {
      hole(pos, n);
      pos += n;
      in.skipHole(n);
      continue;
    }
    auto src = in.peek();
    if (src.empty()) return;
    const uint8_t* const b = src.data();
    const uint8_t* const e = b + src.size();
    const uint8_t* from = b;
    const uint8_t* start = b;  // the first character of the current stretch
    kLineEnds.forEach(b, src.size(), [&](size_t i) {
      const uint8_t* end = b + i;
      if (end > start) segment(start, end - start, pos, from, e);
      pos = 0;
      start = end + 1;
    });
    if (e > start) segment(start, e - start, pos, from, e);
    pos += e - start;
    out.write(from, static_cast<size_t>(e - from));
    in.consume(src.size());
  }
}

}  // namespace

int64_t deletePerLine(Stream& in, Stream& out, int64_t column, int64_t lastDeleted) {
  int64_t lines = 0;
  forEachStretch(in, out, [&](const uint8_t* p, int64_t n, int64_t pos, const uint8_t*& from, const uint8_t* e) {
    // Positions pos + 1 .. pos + n: keep up to `column`, drop up to `lastDeleted`.
    if (pos + n <= column || pos >= lastDeleted) return;
    const int64_t keepHead = std::max<int64_t>(column - pos, 0);
    const int64_t keepTail = std::min(lastDeleted - pos, n);
    if (pos <= column) ++lines;
    out.writeShort(from, static_cast<size_t>(p + keepHead - from), e);
    from = p + keepTail;
  }, [&](int64_t pos, int64_t n) {
    const int64_t deleted = std::max<int64_t>(std::min(pos + n, lastDeleted) - std::max(pos, column), 0);
    if (deleted > 0 && pos <= column) ++lines;
    out.writeHole(n - deleted);
  });
  return lines;
}

int64_t insertPerLine(Stream& in, Stream& out, int64_t column, std::string_view str, int64_t repeat) {
  int64_t lines = 0;
  if (column < 0) column = INT64_MAX;  // no line has a character there
  forEachStretch(in, out, [&](const uint8_t* p, int64_t n, int64_t pos, const uint8_t*& from, const uint8_t* e) {
    if (pos > column || pos + n <= column) return;
    const uint8_t* at = p + (column - pos);
    out.writeShort(from, static_cast<size_t>(at - from), e);
    out.writeRepeated(str.data(), str.size(), repeat);
    from = at;
    ++lines;
  }, [&](int64_t pos, int64_t n) {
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

}  // namespace bytewarp
