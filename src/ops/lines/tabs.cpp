#include "ops/lines/tabs.h"

#include <algorithm>

#include "ops/lines/find_any.h"

namespace bytewarp {
namespace {

// Tabs, line ends and quotes change the state of the conversion; between
// them only the bytes that complete a tab stop need a look.
constexpr uint8_t kEventBytes[] = {'\t', '\r', '\n', '"', '\''};
constexpr ByteSet kEvents(kEventBytes);
constexpr uint8_t kTabOrLineEndBytes[] = {'\t', '\r', '\n'};
constexpr ByteSet kTabOrLineEnd(kTabOrLineEndBytes);

// Blanks to copy from: a short run is one fixed move.
constexpr uint8_t kBlanks[32] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                 ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

// The distance to the next tab stop after `n` more columns, from `left`.
inline int64_t advanceToStop(int64_t left, int64_t n, int64_t tabLength) {
  if (n < left) return left - n;
  int64_t past = n - left;  // columns after the first stop reached
  if (past >= tabLength) past %= tabLength;
  return tabLength - past;
}

// The start of the run of blanks that ends just before `at`, not before `floor`.
inline const uint8_t* runStart(const uint8_t* floor, const uint8_t* at) {
  while (at > floor && at[-1] == ' ') --at;
  return at;
}

}  // namespace

// The output is the input with three changes: blanks that reach a tab stop
// together (outside quotes) become one tab, blanks before a tab or a line
// end are dropped, and blanks still waiting at the end of the input too.
// Positions are kept relative to the current buffer: `nextStop` is the
// index of the byte that completes the next tab stop, and `pending` counts
// blanks held back from earlier buffers, which lie just before this one.
int64_t blanksToTabs(Stream& in, Stream& out, int64_t tabLength) {
  int64_t nextStop = tabLength - 1, pending = 0, tabs = 0;
  bool quoted = false;
  for (;;) {
    // A hole is characters that are not blanks: the blanks held back stay,
    // and the zeros pass, past the tab stops among them.
    if (const int64_t n = in.holeAhead(); n > 0) {
      out.writeFill(' ', pending);
      pending = 0;
      out.writeHole(n);
      nextStop = nextStop >= n ? nextStop - n : (tabLength - (n - nextStop) % tabLength) % tabLength;
      in.skipHole(n);
      continue;
    }
    auto src = in.peek();
    if (src.empty()) break;
    const uint8_t* const b = src.data();
    const auto size = static_cast<int64_t>(src.size());
    const uint8_t* from = b;  // the first byte not written yet
    int64_t at = 0;           // the first byte not looked at yet

    // Blanks held back meet the first byte that is not a blank.
    if (pending != 0) {
      const uint8_t* q = b;
      while (q < b + size && *q == ' ') ++q;
      const int64_t k = q - b;
      if (nextStop < k) {
        // They reach a stop together with the blanks up to it.
        out.put('\t');
        ++tabs;
        pending = 0;
        from = b + nextStop + 1;
        at = nextStop + 1;
        nextStop += tabLength;
      } else if (k == size) {
        pending += size;  // the whole buffer is blanks
        nextStop -= size;
        in.consume(src.size());
        continue;
      } else {
        if (*q != '\t' && *q != '\r' && *q != '\n') out.writeFill(' ', pending);
        pending = 0;
      }
    }

    // Converts the blanks at the stops of an unquoted stretch [at, end).
    auto stopsUpTo = [&](int64_t end) {
      if (quoted) {  // blanks between quotes stay as they are
        if (nextStop < end) nextStop += (end - nextStop + tabLength - 1) / tabLength * tabLength;
        return;
      }
      for (; nextStop < end; nextStop += tabLength) {
        if (b[nextStop] != ' ') continue;
        const uint8_t* r = runStart(from, b + nextStop);
        out.writeShortThen(from, static_cast<size_t>(r - from), b + size, '\t');
        ++tabs;
        from = b + nextStop + 1;
      }
    };
    kEvents.forEach(b + at, static_cast<size_t>(size - at), [&](size_t offset) {
      const int64_t i = at + static_cast<int64_t>(offset);
      stopsUpTo(i);
      const uint8_t c = b[i];
      if (c == '"' || c == '\'') {
        quoted = !quoted;
        if (nextStop == i) nextStop += tabLength;  // the quote itself completes a stop
        return;
      }
      // A tab or a line end: the blanks waiting before it (never quoted ones)
      // are dropped. From the next byte on, the next stop is a whole tab
      // length away.
      if (!quoted) {
        const uint8_t* r = runStart(from, b + i);
        out.writeShort(from, static_cast<size_t>(r - from), b + size);
        from = b + i;
      }
      if (c != '\t') quoted = false;
      nextStop = i + tabLength;
    });
    stopsUpTo(size);
    // Blanks at the end of the buffer wait for what follows them.
    const uint8_t* r = quoted ? b + size : runStart(from, b + size);
    out.write(from, static_cast<size_t>(r - from));
    pending = b + size - r;
    nextStop -= size;
    in.consume(src.size());
  }
  return tabs;  // blanks still pending at the end are dropped
}

int64_t tabsToBlanks(Stream& in, Stream& out, int64_t tabLength) {
  int64_t left = tabLength, tabs = 0;  // distance to the next tab stop from `base`
  for (;;) {
    if (const int64_t n = in.holeAhead(); n > 0) {  // zeros, characters like any other
      out.writeHole(n);
      left = advanceToStop(left, n, tabLength);
      in.skipHole(n);
      continue;
    }
    auto src = in.peek();
    if (src.empty()) break;
    const uint8_t* const b = src.data();
    const uint8_t* const e = b + src.size();
    const uint8_t* from = b;  // the first byte not written yet
    const uint8_t* base = b;  // where `left` was taken
    kTabOrLineEnd.forEach(b, src.size(), [&](size_t i) {
      const uint8_t* at = b + i;
      if (*at == '\t') {
        ++tabs;
        out.writeShort(from, static_cast<size_t>(at - from), e);
        const int64_t fill = advanceToStop(left, at - base, tabLength);
        if (fill <= 32) out.writeShort(kBlanks, static_cast<size_t>(fill), kBlanks + sizeof kBlanks);
        else out.writeFill(' ', fill);
        from = at + 1;
      }
      left = tabLength;
      base = at + 1;
    });
    out.write(from, static_cast<size_t>(e - from));
    left = advanceToStop(left, e - base, tabLength);
    in.consume(src.size());
  }
  return tabs;
}

}  // namespace bytewarp
