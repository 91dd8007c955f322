#include "ops/lines/tabs.h"

#include <algorithm>
#include <cstring>

#include "ops/lines/byte_masks.h"
#include "ops/lines/compact_bytes.h"
#include "platform/pieces.h"
#include "platform/stretches.h"
#include "platform/write_cursor.h"

namespace bytewarp {
namespace {

// Blanks to copy from: a short run is one fixed move.
constexpr uint8_t kBlanks[32] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                 ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

// The tab stops in a window of 64 bytes: bit k of at(first) is set for
// every stop at or after bit `first`, the stops `tabLength` apart.
class StopBits {
 public:
  explicit StopBits(int64_t tabLength) {
    for (int first = 0; first < 64; ++first)
      for (int64_t k = first; k < 64; k += tabLength) bits_[first] |= uint64_t{1} << k;
  }
  uint64_t at(int64_t first) const { return first < 64 ? bits_[first] : 0; }

 private:
  uint64_t bits_[64] = {};
};

// The number of set bits, in a few instructions where the build may not
// count on the processor's own.
inline int64_t bitCount(uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555;
  x = (x & 0x3333333333333333) + ((x >> 2) & 0x3333333333333333);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0F;
  return static_cast<int64_t>((x * 0x0101010101010101) >> 56);
}

// The bits below bit n (all of them from 64 on).
inline uint64_t bitsBelow(int64_t n) { return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1; }

// Bit i is set where an odd number of the bits of x at or below i are.
inline uint64_t prefixParity(uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  return x ^ (x << 32);
}

// The seeds, and every bit of `through` from which a run of `through`
// leads up to a seed.
inline uint64_t fillDown(uint64_t seeds, uint64_t through) {
  uint64_t g = seeds, p = through;
  g |= p & (g >> 1);
  p &= p >> 1;
  g |= p & (g >> 2);
  p &= p >> 2;
  g |= p & (g >> 4);
  p &= p >> 4;
  g |= p & (g >> 8);
  p &= p >> 8;
  g |= p & (g >> 16);
  p &= p >> 16;
  return g | (p & (g >> 32));
}

}  // namespace

// The output is the input with three changes: blanks that reach a tab stop
// together (outside quotes) become one tab, blanks before a tab or a line
// end are dropped, and blanks still waiting at the end of the input too.
// Each window of 64 bytes is settled at once from the masks of its blanks,
// quotes, tabs and line ends: which blanks lie at stops, which are quoted,
// which runs end at a stop or before a tab or line end. Its bytes are then
// kept or dropped by one compaction. Blanks at the end of a window wait
// for what follows them.
// Positions are kept relative to the current buffer: `nextStop` is the
// index of the byte that completes the next tab stop, and `pending` counts
// the blanks held back, which lie just before the current window.
static int64_t blanksToTabsInOrder(Reader& in, Writer& out, int64_t tabLength) {
  int64_t nextStop = tabLength - 1, pending = 0, tabs = 0;
  bool quoted = false;
  const ByteMasks& masks = byteMasks();
  const CompactBytes compact = compactBytes();
  const StopBits stopBits(tabLength);
  const bool powerOfTwo = (tabLength & (tabLength - 1)) == 0;
  const int shift = __builtin_ctzll(static_cast<uint64_t>(tabLength));
  // The first stop at or after `end`, from the stop `stop` on.
  auto stopAtOrAfter = [=](int64_t stop, int64_t end) {
    if (stop >= end) return stop;
    const int64_t gap = end - stop + tabLength - 1;
    return stop + (powerOfTwo ? gap >> shift << shift : gap / tabLength * tabLength);
  };
  uint64_t blankMasks[kMaskWindows], quoteMasks[kMaskWindows], tabMasks[kMaskWindows], endMasks[kMaskWindows];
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
    // The state in locals of this call: the output's bytes are stored
    // through a byte pointer, which the compiler must take to alias anything
    // it does not own.
    int64_t stop = nextStop, held = pending, converted = 0;
    bool inQuotes = quoted;
    WriteCursor cursor(out);
    uint8_t* d = cursor.position();  // kept here, handed back before the cursor is used

    // One window of `len` bytes at w.
    auto window = [&](int64_t w, int len, uint64_t blanks, uint64_t quotes, uint64_t tabBits, uint64_t lineEnds) {
      const uint64_t valid = bitsBelow(len);
      // The stops: a tab or a line end puts the next one a whole tab length
      // after it.
      const uint64_t resets = tabBits | lineEnds;
      uint64_t stops = 0;
      int64_t cur = stop;
      for (uint64_t m = resets; m != 0; m &= m - 1) {
        const int r = __builtin_ctzll(m);
        stops |= stopBits.at(cur - w) & bitsBelow(r);
        cur = w + r + tabLength;
      }
      stops = (stops | stopBits.at(cur - w)) & valid;
      stop = stopAtOrAfter(cur, w + len);
      // Quoted bytes: an odd number of quotes before them since the line
      // began (a line end closes a quote; a tab does not).
      uint64_t quotedBits = 0;
      if (quotes != 0 || inQuotes) {
        const uint64_t parity = prefixParity(quotes);
        uint64_t base = inQuotes ? ~uint64_t{0} : 0, begun = 0;
        for (uint64_t m = lineEnds; m != 0; m &= m - 1) {
          const int e = __builtin_ctzll(m);
          const uint64_t upTo = bitsBelow(e + 1);
          quotedBits |= (parity ^ base) & upTo & ~begun;
          base = (parity >> e & 1) != 0 ? ~uint64_t{0} : 0;
          begun = upTo;
        }
        quotedBits |= (parity ^ base) & ~begun;
        inQuotes = (lineEnds >> (len - 1) & 1) == 0 && (quotedBits >> (len - 1) & 1) != 0;
      }
      const uint64_t open = ~quotedBits & valid;
      // Blanks at stops become tabs; the runs of blanks that end at them or
      // just before a tab or line end are dropped.
      const uint64_t toTabs = blanks & stops & open;
      const uint64_t through = blanks & ~stops & open;
      const uint64_t seeds = toTabs | (((resets & open) >> 1) & through);
      const uint64_t dropped = fillDown(seeds, through);
      const bool dropsHeld = ((dropped | (resets & open)) & 1) != 0;
      const uint64_t undecided = (through & ~dropped) | ~valid;
      const int waiting = (undecided == ~uint64_t{0} ? 64 : __builtin_clzll(~undecided)) - (64 - len);
      if (waiting == len) {  // blanks all through, and no stop: nothing is settled yet
        held += len;
        return;
      }
      const uint64_t keep = valid & ~(dropped & ~toTabs) & bitsBelow(len - waiting);

      converted += bitCount(toTabs);
      // A short last window is read from a copy, with room for the fixed moves.
      alignas(32) uint8_t shortWindow[64];
      const uint8_t* bytes = b + w;
      if (len < 64) {
        std::memcpy(shortWindow, bytes, static_cast<size_t>(len));
        bytes = shortWindow;
      }
      const int64_t blanksBefore = held & (static_cast<int64_t>(dropsHeld) - 1);  // no branch to mispredict
      held = waiting;
      if (blanksBefore <= 32 && cursor.makeRoom(d, 32 + kCompactRoom)) {
        std::memcpy(d, kBlanks, 32);
        d += blanksBefore;
        d += compact(bytes, keep, toTabs, '\t', d);
        return;
      }
      // Many blanks before, or a buffer too small for the fixed moves.
      uint8_t kept[kCompactRoom];
      const size_t n = compact(bytes, keep, toTabs, '\t', kept);
      cursor.moveTo(d);
      cursor.handOver()->writeFill(' ', blanksBefore);
      cursor.write(kept, n, kept + n);
      d = cursor.position();
    };
    inWindows(
        b, src.size(),
        [&](const uint8_t* q, size_t windows) {
          masks.blanksQuotesTabsAndLineEnds(q, windows, blankMasks, quoteMasks, tabMasks, endMasks);
        },
        [&](size_t k, size_t offset) {
          const auto w = static_cast<int64_t>(offset);
          window(w, static_cast<int>(std::min<int64_t>(64, size - w)), blankMasks[k], quoteMasks[k], tabMasks[k],
                 endMasks[k]);
        });
    cursor.moveTo(d);
    nextStop = stop - size;
    pending = held;
    quoted = inQuotes;
    tabs += converted;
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
  auto beyondStop = [=](int64_t n) { return powerOfTwo ? n & (tabLength - 1) : n < tabLength ? n : n % tabLength; };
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
    const uint8_t* from_ = b;     // the first byte not written yet
    int64_t last = -1 - since;    // where the last tab or line end was, from b
    int64_t converted = 0;
    uint8_t* d_ = cursor.position();  // kept here, handed back before the cursor is used
    inWindows(
        b, src.size(), [&](const uint8_t* q, size_t windows) { masks.tabsAndLineEnds(q, windows, tabMasks, endMasks); },
        [&](size_t k, size_t offset) {
          const auto w = static_cast<int64_t>(offset);
          uint64_t tabMask = tabMasks[k];
          const uint64_t bounds = tabMask | endMasks[k];
          if (tabMask == 0) {
            if (bounds != 0) last = w + 63 - __builtin_clzll(bounds);
            return;
          }
          // In locals while the bytes are stored: a store through a byte
          // pointer may change anything whose address was ever taken.
          const uint8_t* from = from_;
          uint8_t* d = d_;
          const uint8_t* const window = b + w;
          const uint8_t* const end = e;
          const int64_t lastBefore = last - w;  // from the window
          // Where the window is followed by 32 readable bytes and the room
          // holds what its tabs can become, only the distance to the tab
          // before decides the way.
          const auto mostOut = static_cast<int64_t>(64 * (tabLength + 1));
          auto fixedMovesFit = [&] { return end - window >= 96 && tabLength <= 32 && cursor.roomEnd() - d >= mostOut; };
          bool fixedMoves = fixedMovesFit();
          int64_t count = 0;
          for (; tabMask != 0; tabMask &= tabMask - 1) {
            const int i = __builtin_ctzll(tabMask);
            const uint64_t before = bounds & ((uint64_t{1} << i) - 1);
            const int64_t previous = before != 0 ? 63 - __builtin_clzll(before) : lastBefore;
            const int64_t fill = tabLength - beyondStop(i - previous - 1);
            const uint8_t* at = window + i;
            const auto n = static_cast<size_t>(at - from);
            ++count;
            if (fixedMoves && n <= 32) {
              // The bytes before the tab and the blanks, each in one fixed move.
              std::memcpy(d, from, 32);
              std::memcpy(d + n, kBlanks, 32);
              d += n + static_cast<size_t>(fill);
            } else {
              cursor.moveTo(d);
              cursor.write(from, n, end);
              if (fill <= 32) {
                cursor.write(kBlanks, static_cast<size_t>(fill), kBlanks + sizeof kBlanks);
              } else {
                cursor.handOver()->writeFill(' ', fill);
              }
              d = cursor.position();
              fixedMoves = fixedMovesFit();
            }
            from = at + 1;
          }
          converted += count;
          from_ = from;
          d_ = d;
          last = w + 63 - __builtin_clzll(bounds);
        });
    cursor.moveTo(d_);
    cursor.write(from_, static_cast<size_t>(e - from_), e);
    since = beyondStop(size - last - 1);
    tabs += converted;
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
