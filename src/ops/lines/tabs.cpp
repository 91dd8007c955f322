#include "ops/lines/tabs.h"

#include <algorithm>
#include <cstring>

#include "ops/lines/byte_masks.h"
#include "platform/pieces.h"
#include "platform/stretches.h"
#include "platform/write_cursor.h"

namespace bytewarp {
namespace {

// Blanks to copy from: a short run is one fixed move.
constexpr uint8_t kBlanks[32] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                 ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

// The start of the run of blanks that ends just before `at`, not before
// `floor`, eight bytes at a time: the blanks that end a word are its high
// bytes after the last one that is no blank.
inline const uint8_t* runStart(const uint8_t* floor, const uint8_t* at) {
  while (at - floor >= 8) {
    uint64_t word;
    std::memcpy(&word, at - 8, 8);
    const uint64_t others = word ^ 0x2020202020202020;
    if (others != 0) return at - __builtin_clzll(others) / 8;
    at -= 8;
  }
  while (at > floor && at[-1] == ' ') --at;
  return at;
}

}  // namespace

// The output is the input with three changes: blanks that reach a tab stop
// together (outside quotes) become one tab, blanks before a tab or a line
// end are dropped, and blanks still waiting at the end of the input too.
// Tabs, line ends and quotes change the state; between them only the bytes
// that complete a tab stop need a look.
// Positions are kept relative to the current buffer: `nextStop` is the
// index of the byte that completes the next tab stop, and `pending` counts
// blanks held back from earlier buffers, which lie just before this one.
static int64_t blanksToTabsInOrder(Reader& in, Writer& out, int64_t tabLength) {
  int64_t nextStop = tabLength - 1, pending = 0, tabs = 0;
  bool quoted = false;
  const ByteMasks& masks = byteMasks();
  uint64_t events[kMaskWindows];
  // A hole is characters that are not blanks: the blanks held back stay,
  // and the zeros pass, past the tab stops among them.
  auto zeros = [&](int64_t n) {
    out.writeFill(' ', pending);
    pending = 0;
    out.writeHole(n);
    nextStop = nextStop >= n ? nextStop - n : (tabLength - (n - nextStop) % tabLength) % tabLength;
    return n;
  };
  forEachStretch(in, zeros, [&](std::span<const uint8_t> src) {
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
        return src.size();
      } else {
        if (*q != '\t' && *q != '\r' && *q != '\n') out.writeFill(' ', pending);
        pending = 0;
      }
    }

    WriteCursor cursor(out);
    // Converts the blanks at the stops of an unquoted stretch [at, end).
    auto stopsUpTo = [&](int64_t end) {
      if (quoted) {  // blanks between quotes stay as they are
        if (nextStop < end) nextStop += (end - nextStop + tabLength - 1) / tabLength * tabLength;
        return;
      }
      for (; nextStop < end; nextStop += tabLength) {
        if (b[nextStop] != ' ') continue;
        const uint8_t* r = runStart(from, b + nextStop);
        cursor.writeThen(from, static_cast<size_t>(r - from), b + size, '\t');
        ++tabs;
        from = b + nextStop + 1;
      }
    };
    auto event = [&](int64_t i) {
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
        cursor.write(from, static_cast<size_t>(r - from), b + size);
        from = b + i;
      }
      if (c != '\t') quoted = false;
      nextStop = i + tabLength;
    };
    inWindows(
        b + at, static_cast<size_t>(size - at),
        [&](const uint8_t* q, size_t windows) { masks.tabEvents(q, windows, events); },
        [&](size_t k, size_t offset) {
          for (uint64_t m = events[k]; m != 0; m &= m - 1)
            event(at + static_cast<int64_t>(offset) + __builtin_ctzll(m));
        });
    stopsUpTo(size);
    // Blanks at the end of the buffer wait for what follows them.
    const uint8_t* r = quoted ? b + size : runStart(from, b + size);
    cursor.write(from, static_cast<size_t>(r - from), b + size);
    pending = b + size - r;
    nextStop -= size;
    return src.size();
  });
  return tabs;  // blanks still pending at the end are dropped
}

// Only the tabs are visited. The column of a tab, counted from the last tab
// stop, is its distance from the tab or line end before it: both reset the
// column to a stop. That one comes straight from the bit masks of the
// 64 bytes around, or from what went before.
static int64_t tabsToBlanksInOrder(Reader& in, Writer& out, int64_t tabLength) {
  const bool powerOfTwo = (tabLength & (tabLength - 1)) == 0;
  auto beyondStop = [&](int64_t n) { return powerOfTwo ? n & (tabLength - 1) : n < tabLength ? n : n % tabLength; };
  int64_t since = 0;  // characters after the last stop, before the buffer
  int64_t tabs = 0;
  WriteCursor cursor(out);
  const ByteMasks& masks = byteMasks();
  uint64_t tabMasks[kMaskWindows], endMasks[kMaskWindows];
  auto zeros = [&](int64_t n) {  // characters like any other
    cursor.handOver()->writeHole(n);
    since = beyondStop(since + beyondStop(n));
    return n;
  };
  forEachStretch(in, zeros, [&](std::span<const uint8_t> src) {
    const uint8_t* const b = src.data();
    const uint8_t* const e = b + src.size();
    const auto size = static_cast<int64_t>(src.size());
    const uint8_t* from = b;     // the first byte not written yet
    int64_t last = -1 - since;   // where the last tab or line end was, from b
    inWindows(
        b, src.size(), [&](const uint8_t* q, size_t windows) { masks.tabsAndLineEnds(q, windows, tabMasks, endMasks); },
        [&](size_t k, size_t offset) {
          const auto w = static_cast<int64_t>(offset);
          uint64_t tabMask = tabMasks[k];
          const uint64_t bounds = tabMask | endMasks[k];
          for (; tabMask != 0; tabMask &= tabMask - 1) {
            const int i = __builtin_ctzll(tabMask);
            const uint64_t before = bounds & ((uint64_t{1} << i) - 1);
            const int64_t previous = before != 0 ? w + 63 - __builtin_clzll(before) : last;
            const int64_t fill = tabLength - beyondStop(w + i - previous - 1);
            const uint8_t* at = b + w + i;
            cursor.write(from, static_cast<size_t>(at - from), e);
            if (fill <= 32) {
              cursor.write(kBlanks, static_cast<size_t>(fill), kBlanks + sizeof kBlanks);
            } else {
              cursor.handOver()->writeFill(' ', fill);
            }
            from = at + 1;
            ++tabs;
          }
          if (bounds != 0) last = w + 63 - __builtin_clzll(bounds);
        });
    cursor.write(from, static_cast<size_t>(e - from), e);
    since = beyondStop(size - last - 1);
    return src.size();
  });
  return tabs;
}

// No column, quote or held blank outlives its line: the input may be cut at
// any line end.
int64_t blanksToTabs(Reader& in, Writer& out, int64_t tabLength, const PiecePlan& plan) {
  return editInPieces(in, out, nullptr, cutAtLineEnds(), plan,
                      [&](PieceStreams& p) { return blanksToTabsInOrder(p.in, p.out, tabLength); });
}

int64_t tabsToBlanks(Reader& in, Writer& out, int64_t tabLength, const PiecePlan& plan) {
  return editInPieces(in, out, nullptr, cutAtLineEnds(), plan,
                      [&](PieceStreams& p) { return tabsToBlanksInOrder(p.in, p.out, tabLength); });
}

}  // namespace bytewarp
