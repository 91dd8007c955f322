#include "ops/search/replace.h"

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
  // After the last: this piece's count is `count`.
  void finish(int64_t count) {
    const int64_t before = piece_.settleCount(count);
    if (!records_) records_.emplace(*piece_.side, before);
    release();
  }

 private:
  void release() {
    for (const int64_t position : held_) records_->add(position);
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
  return editInPieces(in, out, index, cutBetweenOccurrences(r.find), plan, [&](PieceStreams& p) -> int64_t {
    if (!p.side) return replaceInOrder<IndexRecords>(p.in, p.out, nullptr, r);
    if (p.countKnown) {
      IndexRecords records(*p.side, p.countBefore());
      return replaceInOrder(p.in, p.out, &records, r);
    }
    HeldRecords held(p);
    const int64_t count = replaceInOrder(p.in, p.out, &held, r);
    held.finish(count);
    return count;
  });
}

}  // namespace bytewarp
