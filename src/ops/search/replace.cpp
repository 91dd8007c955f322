#include "ops/search/replace.h"

#include "ops/search/dense_replace.h"
#include "ops/search/find_bytes.h"
#include "ops/search/index_records.h"
#include "platform/checked_math.h"
#include "platform/cpu.h"
#include "platform/pieces.h"
#include "platform/stretches.h"
#include "platform/write_cursor.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace bytewarp {
namespace {

// border[k] is the length of the longest proper prefix of find[0..k] that is
// also a suffix of it: where a match of k + 1 bytes falls back to.
std::vector<size_t> borders(std::string_view find) {
  std::vector<size_t> border(find.size(), 0);
  for (size_t i = 1, k = 0; i < find.size(); ++i) {
    while (k > 0 && find[i] != find[k]) k = border[k - 1];
    if (find[i] == find[k]) ++k;
    border[i] = k;
  }
  return border;
}

// Occurrences found in one pass of the scan.
constexpr size_t kBatch = 64;

// Replacements up to this long (all copies together) are written in one piece.
constexpr int64_t kJoinedReplacement = 4096;

// The most room in the output's buffer that a chunk of dense occurrences asks for.
constexpr size_t kDenseRoomLimit = 64 << 10;

// The records of a piece of the input edited beside others: their numbers
// are known once the pieces before have counted theirs. The positions are
// held until this piece has counted its own, so that the pieces after it
// go on while these records are written; should there be too many to hold,
// the numbering waits for the pieces before.
class HeldRecords {
 public:
  explicit HeldRecords(PieceStreams& piece) : piece_(piece) { held_.reserve(kHeld); }
  void add(int64_t position) {
    if (held_.size() == kHeld) {
      if (!records_) records_.emplace(*piece_.side, piece_.countBefore());
      release();
    }
    held_.push_back(position);
  }
  void addAll(const int64_t* positions, size_t n) {
    while (n > 0) {
      if (held_.size() == kHeld) {
        if (!records_) records_.emplace(*piece_.side, piece_.countBefore());
        release();
      }
      const size_t taken = std::min(n, kHeld - held_.size());
      held_.insert(held_.end(), positions, positions + taken);
      positions += taken;
      n -= taken;
    }
  }
  // After the last: this piece's count is `count`.
  void finish(int64_t count) {
    const int64_t before = piece_.settleCount(count);
    if (!records_) records_.emplace(*piece_.side, before);
    release();
  }

 private:
  void release() {
    records_->addAll(held_.data(), held_.size());
    held_.clear();
  }

  static constexpr size_t kHeld = 32 << 10;
  PieceStreams& piece_;
  std::vector<int64_t> held_;
  std::optional<IndexRecords> records_;
};

// A place may be a cut where no occurrence begins in the m - 1 bytes before
// it: then no occurrence runs across it, and the scan after it finds the
// same ones as a scan from the start.
CutRule cutBetweenOccurrences(std::string_view find) {
  const size_t m = find.size();
  return {m - 1, [find, m](std::span<const uint8_t> w, size_t from, int64_t) {
            for (size_t c = from;;) {
              if (c + m - 1 > w.size()) return CutRule::kNone;
              const size_t lo = c >= m - 1 ? c - (m - 1) : 0;
              const void* q = ::memmem(w.data() + lo, c - 1 + m - lo, find.data(), m);
              if (!q) return c;
              c = static_cast<size_t>(static_cast<const uint8_t*>(q) - w.data()) + m;
            }
          }};
}

// A find string with wild bytes: its candidates are the places of its
// longest run of bytes that are not wild (the anchor), each then tested
// whole.
class WildPattern {
 public:
  explicit WildPattern(const Replacement& r)
      : find_(reinterpret_cast<const uint8_t*>(r.find.data())), wild_(r.findWild), m_(r.find.size()) {
    for (size_t i = 0; i < m_;) {
      if (wild_[i] != 0) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < m_ && wild_[j] == 0) ++j;
      if (j - i > anchorLength_) {
        anchorAt_ = i;
        anchorLength_ = j - i;
      }
      i = j;
    }
  }
  size_t size() const { return m_; }
  bool matchesAt(const uint8_t* p) const {
    for (size_t i = 0; i < m_; ++i)
      if (wild_[i] == 0 && p[i] != find_[i]) return false;
    return true;
  }
  // The first place in [from, limit) of `w` where an occurrence begins that
  // lies wholly in `w`; `limit` where there is none.
  size_t first(const uint8_t* w, size_t length, size_t from, size_t limit) const {
    const size_t none = limit;
    if (length < m_) return none;
    limit = std::min(limit, length - m_ + 1);
    const uint8_t* const anchor = find_ + anchorAt_;
    size_t c = from;
    while (c < limit) {
      // The anchor of a start in [c, limit) lies in [c + anchorAt_, limit - 1 + anchorAt_ + anchorLength_).
      const uint8_t* lo = w + c + anchorAt_;
      const size_t span = limit - c - 1 + anchorLength_;
      const void* q = anchorLength_ == 1 ? std::memchr(lo, anchor[0], span) : ::memmem(lo, span, anchor, anchorLength_);
      if (!q) return none;
      c = static_cast<size_t>(static_cast<const uint8_t*>(q) - w) - anchorAt_;
      if (matchesAt(w + c)) return c;
      ++c;
    }
    return none;
  }

 private:
  const uint8_t* find_;
  std::string_view wild_;
  size_t m_;
  size_t anchorAt_ = 0, anchorLength_ = 0;
};

// The cut rule of cutBetweenOccurrences with wild bytes.
CutRule cutBetweenWildOccurrences(const Replacement& r) {
  const size_t m = r.find.size();
  return {m - 1, [pattern = WildPattern(r), m](std::span<const uint8_t> w, size_t from, int64_t) {
            for (size_t c = from;;) {
              if (c + m - 1 > w.size()) return CutRule::kNone;
              const size_t lo = c >= m - 1 ? c - (m - 1) : 0;
              const size_t q = pattern.first(w.data(), w.size(), lo, c);
              if (q == c) return c;
              c = q + m;
            }
          }};
}

// Find and replace with wild bytes. The bytes at the end of a buffer where
// an occurrence could still begin (fewer than the find string's length)
// wait, and are searched again joined to the first bytes of the next one.
template <class Records>
int64_t replaceWildInOrder(Reader& in, Writer& out, Records* records, const Replacement& r) {
  const WildPattern pattern(r);
  const size_t m = pattern.size();
  int64_t count = 0;
  std::string copy(r.replacement);
  auto occurrence = [&](const uint8_t* at, int64_t position) {
    ++count;
    if (records) records->add(position);
    for (size_t i = 0; i < r.copied.size(); ++i)
      if (r.copied[i] != 0) copy[i] = static_cast<char>(at[i]);
    out.writeRepeated(copy.data(), copy.size(), r.repeat);
  };
  // Writes the bytes of w from `from` on, each occurrence that begins before
  // `limit` replaced; returns where the next occurrence may begin.
  auto scan = [&](const uint8_t* w, size_t length, size_t from, size_t limit, int64_t base) {
    for (;;) {
      const size_t at = pattern.first(w, length, from, limit);
      if (at >= limit) {
        const size_t end = std::max(from, std::min(limit, length));
        out.write(w + from, end - from);
        return end;
      }
      out.write(w + from, at - from);
      occurrence(w + at, base + static_cast<int64_t>(at));
      from = at + m;
    }
  };
  std::vector<uint8_t> tail, joined;
  int64_t tailBase = 0;
  auto keepTail = [&](const uint8_t* p, size_t n, int64_t base) {
    tail.assign(p, p + n);
    tailBase = base;
  };
  forEachStretch(in, [](int64_t) -> int64_t { return 0; }, [&](std::span<const uint8_t> src) {
    const int64_t base = in.tell();
    const uint8_t* b = src.data();
    const size_t n = src.size();
    size_t from = 0;
    if (!tail.empty()) {
      const size_t t = tail.size();
      const size_t x = std::min(n, m - 1);
      joined.assign(tail.begin(), tail.end());
      joined.insert(joined.end(), b, b + x);
      const size_t joinedLimit = joined.size() >= m ? std::min(t, joined.size() - m + 1) : 0;
      const size_t r0 = scan(joined.data(), joined.size(), 0, joinedLimit, tailBase);
      if (joinedLimit < t) {  // the buffer is too short to settle the tail
        keepTail(joined.data() + r0, joined.size() - r0, tailBase + static_cast<int64_t>(r0));
        return n;
      }
      // Any occurrence found ends in this buffer, whose bytes before it are
      // written with it.
      from = r0 - t;
      tail.clear();
    }
    const size_t limit = n >= m ? n - m + 1 : 0;
    const size_t r1 = scan(b, n, from, limit, base);
    const size_t kept = std::max(r1, from);
    keepTail(b + kept, n - kept, base + static_cast<int64_t>(kept));
    return n;
  });
  if (!tail.empty()) out.write(tail.data(), tail.size());  // a match cut short by the end of the input stays as it was
  return count;
}

template <class Records>
int64_t replaceInOrder(Reader& in, Writer& out, Records* records, const Replacement& r) {
  const auto* find = reinterpret_cast<const uint8_t*>(r.find.data());
  const size_t m = r.find.size();
  const auto border = borders(r.find);
  // The last k bytes read are a partial match, equal to find[0..k), and not
  // written yet. The oldest `carried` of them came from earlier buffers; the
  // rest, and every unwritten byte of this buffer, lie in [emitted, p).
  size_t k = 0, carried = 0;
  int64_t count = 0;
  // The copies of the replacement as one text where they are short, padded
  // so that a short one is stored in one fixed move.
  const std::optional<int64_t> total = checkedProduct(r.repeat, static_cast<int64_t>(r.replacement.size()));
  const bool joined = total && *total <= kJoinedReplacement;
  std::vector<uint8_t> copies;
  if (joined && !r.replacement.empty()) {  // any number of copies of nothing is nothing
    for (int64_t i = 0; i < r.repeat; ++i) copies.insert(copies.end(), r.replacement.begin(), r.replacement.end());
  }
  const size_t copiesLength = copies.size();
  copies.resize(copiesLength + 32);
  const uint8_t* const copiesText = copies.data();
  const bool vectors = cpu::has(cpu::kSse2);
  // Dense occurrences are replaced a chunk at a time, where the replacement
  // is joined and a chunk's bytes fit the output's buffer easily.
  const DenseReplace dense(find, m, copiesText, copiesLength);
  DenseChunk chunk = joined ? denseChunk(dense, records != nullptr) : nullptr;
  size_t denseWindows = kDenseWindows;
  while (denseWindows > 1 && denseRoom(dense, denseWindows) > kDenseRoomLimit) denseWindows /= 2;
  const size_t chunkRoom = denseRoom(dense, denseWindows);
  if (chunkRoom > kDenseRoomLimit) chunk = nullptr;
  const size_t ahead = m - 1 + kDenseReadAhead;  // what a chunk reads past its windows
  int64_t places[kDenseWindows * 64];
  WriteCursor cursor(out);
  auto occurrence = [&](int64_t position) {
    ++count;
    if (records) records->add(position);
    if (joined) {
      cursor.write(copiesText, copiesLength, copiesText + copiesLength + 32);
    } else {
      cursor.handOver()->writeRepeated(r.replacement.data(), r.replacement.size(), r.repeat);
    }
  };
  // One buffer's bytes, the first of them at `base` in the input.
  auto scan = [&](const uint8_t* const begin, const uint8_t* const e, const int64_t base) {
    const uint8_t* p = begin;
    const uint8_t* emitted = begin;
    while (p < e) {
      if (k == 0 && chunk && static_cast<size_t>(e - p) >= 64 + ahead) {
        cursor.write(emitted, static_cast<size_t>(p - emitted), e);  // bytes that a fall back held
        emitted = p;
        do {
          const size_t windows = std::min(denseWindows, static_cast<size_t>(e - p - ahead) / 64);
          size_t n = 0;
          if (!cursor.storeDirect(chunkRoom, [&](uint8_t* d) {
                return chunk(dense, p, windows, emitted, d, base + (p - begin), places, n);
              })) {
            chunk = nullptr;  // the output's buffer is too small for a chunk
            break;
          }
          count += static_cast<int64_t>(n);
          if (records && n > 0) records->addAll(places, n);
          p += 64 * windows;
        } while (static_cast<size_t>(e - p) >= 64 + ahead);
        p = std::max(p, emitted);
        if (p == e) break;
      }
      if (k == 0) {
        // No partial match: the occurrences wholly inside the buffer are the
        // next ones; after them only the last m - 1 bytes can begin one that
        // runs into the next buffer.
        const uint8_t* found[kBatch];
        const uint8_t* resume;
        const size_t n = vectors ? findOccurrences<true>(p, e, find, m, found, kBatch, resume)
                                 : findOccurrences<false>(p, e, find, m, found, kBatch, resume);
        for (size_t i = 0; i < n; ++i) {
          cursor.write(emitted, static_cast<size_t>(found[i] - emitted), e);
          occurrence(base + (found[i] - begin));
          emitted = found[i] + m;
        }
        p = resume;
        if (n == kBatch) continue;
        if (p == e) break;
      }
      const uint8_t c = *p++;
      while (k > 0 && find[k] != c) {
        // Fall back to the longest shorter match; the oldest held bytes are
        // released, those from earlier buffers written now.
        size_t shorter = border[k - 1];
        size_t released = std::min(k - shorter, carried);
        cursor.write(find, released, find);
        carried -= released;
        k = shorter;
      }
      if (find[k] == c && ++k == m) {
        cursor.write(emitted, static_cast<size_t>(p - (m - carried) - emitted), e);
        occurrence(base + (p - begin) - static_cast<int64_t>(m));
        emitted = p;
        k = carried = 0;
      }
    }
    cursor.write(emitted, static_cast<size_t>(e - (k - carried) - emitted), e);
    carried = k;  // the partial match waits for the next buffer
  };
  // A run of zeros holds no occurrence of a string with a byte that is not
  // zero. Once m zeros have settled what was matched before them, the held
  // partial match stays the string's leading zeros, and every further zero
  // passes through: the rest of a hole stays a hole.
  const bool zeroFree = std::any_of(find, find + m, [](uint8_t c) { return c != 0; });
  const std::vector<uint8_t> zeros(zeroFree ? m : 0);
  auto hole = [&](int64_t n) -> int64_t {
    if (!zeroFree || n <= static_cast<int64_t>(m)) return 0;
    scan(zeros.data(), zeros.data() + m, in.tell());
    cursor.handOver()->writeHole(n - static_cast<int64_t>(m));
    return n;
  };
  forEachStretch(in, hole, [&](std::span<const uint8_t> src) {
    scan(src.data(), src.data() + src.size(), in.tell());
    return src.size();
  });
  cursor.write(find, k, find);  // a match cut short by the end of the input stays as it was
  return count;
}

}  // namespace

// Occurrences never run across a cut: the pieces find what the whole finds.
int64_t replaceAll(Reader& in, Writer& out, Writer* index, const Replacement& r, const PiecePlan& plan) {
  const bool wild = !r.findWild.empty();
  auto edit = [&](Reader& pin, Writer& pout, auto* records) {
    return wild ? replaceWildInOrder(pin, pout, records, r) : replaceInOrder(pin, pout, records, r);
  };
  return editInPieces(in, out, index, wild ? cutBetweenWildOccurrences(r) : cutBetweenOccurrences(r.find), plan,
                      [&](PieceStreams& p) -> int64_t {
                        if (!p.side) return edit(p.in, p.out, static_cast<IndexRecords*>(nullptr));
                        if (p.countKnown) {
                          IndexRecords records(*p.side, p.countBefore());
                          return edit(p.in, p.out, &records);
                        }
                        HeldRecords held(p);
                        const int64_t count = edit(p.in, p.out, &held);
                        held.finish(count);
                        return count;
                      });
}

}  // namespace bytewarp
