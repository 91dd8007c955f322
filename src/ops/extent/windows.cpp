#include "ops/extent/windows.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <sys/stat.h>

#include "platform/file_ops.h"
#include "platform/stretches.h"

namespace bytewarp {

namespace {
constexpr int64_t kAll = std::numeric_limits<int64_t>::max();
}

int64_t cropBytes(Reader& in, Writer& out, int64_t offset, int64_t length) {
  (void)in.seekTo(offset);  // a negative offset is refused and the crop starts at 0
  return copyBytes(in, out, length);
}

int64_t removeBytes(Reader& in, Writer& out, int64_t offset, int64_t length) {
  if (offset < 0) {
    copyBytes(in, out, kAll);
    return 0;
  }
  copyBytes(in, out, offset);
  const int64_t from = in.tell();
  (void)in.skip(length);  // passed over without being read (an input read in order stops at its end)
  const int64_t to = in.tell();
  if (copyBytes(in, out, kAll) > 0 || in.sequential()) return to - from;
  // The input ended within the range: it held the bytes before its end.
  struct stat st {};
  if (!fileops::statFile(in.fd(), st)) return 0;
  return std::clamp<int64_t>(st.st_size - in.origin() - from, 0, to - from);
}

int64_t extractPerBlock(Reader& in, Writer& out, int64_t length, int64_t blockSize) {
  // The kept positions of every block form one range [keepFrom, keepTo).
  const int64_t keepFrom = length < 0 ? std::max<int64_t>(blockSize + length, 0) : 0;
  const int64_t keepTo = length < 0 ? blockSize : std::min(length, blockSize);
  const int64_t keepLen = std::max<int64_t>(keepTo - keepFrom, 0);
  int64_t pos = 0;  // place of the next byte within its block
  int64_t dropped = 0;
  // Kept places among [from, to) of one block and the next (to < 2 * blockSize).
  auto keptBetween = [&](int64_t from, int64_t to) {
    auto overlap = [&](int64_t a, int64_t b) { return std::max<int64_t>(std::min(b, keepTo) - std::max(a, keepFrom), 0); };
    return overlap(from, std::min(to, blockSize)) + (to > blockSize ? overlap(0, to - blockSize) : 0);
  };
  // The kept bytes of a hole are zeros, one run of them: a hole.
  auto zeros = [&](int64_t hole) {
    const int64_t rest = hole % blockSize;
    const int64_t kept = hole / blockSize * keepLen + keptBetween(pos, pos + rest);
    out.writeHole(kept);
    dropped += hole - kept;
    pos = pos + rest >= blockSize ? pos + rest - blockSize : pos + rest;
    return hole;
  };
  forEachStretch(in, zeros, [&](std::span<const uint8_t> src) {
    const uint8_t* p = src.data();
    int64_t n = static_cast<int64_t>(src.size());
    // Whole small blocks inside the buffer: their kept bytes go straight
    // into the output's room, a short loop per block.
    if (pos == 0 && blockSize <= 64 && n >= blockSize) {
      int64_t whole = n / blockSize;
      dropped += whole * (blockSize - keepLen);
      n -= whole * blockSize;
      while (whole > 0) {
        auto room = out.reserve(static_cast<size_t>(keepLen));
        int64_t fit = keepLen == 0 ? whole : std::min<int64_t>(whole, static_cast<int64_t>(room.size()) / keepLen);
        if (fit == 0) {  // an output buffer smaller than one block's kept bytes
          out.write(p + keepFrom, static_cast<size_t>(keepLen));
          p += blockSize;
          --whole;
          continue;
        }
        uint8_t* __restrict d = room.data();
        int64_t b = 0;
        if (keepLen > 0 && keepLen <= 8) {
          // Eight bytes moved at once, the next block's overwriting the
          // surplus, while both the input and the room have them.
          const int64_t spareIn = src.data() + src.size() - p - keepFrom - 8;
          const int64_t spareOut = static_cast<int64_t>(room.size()) - 8;
          const int64_t readable = spareIn < 0 ? 0 : spareIn / blockSize + 1;
          const int64_t writable = spareOut < 0 ? 0 : spareOut / keepLen + 1;
          for (const int64_t fast = std::min({fit, readable, writable}); b < fast; ++b, p += blockSize, d += keepLen)
            std::memcpy(d, p + keepFrom, 8);
        }
        for (; b < fit; ++b, p += blockSize, d += keepLen)
          for (int64_t j = 0; j < keepLen; ++j) d[j] = p[keepFrom + j];
        out.commit(static_cast<size_t>(fit * keepLen));
        whole -= fit;
      }
    }
    // The rest piece by piece, each piece inside one range of one block.
    while (n > 0) {
      int64_t boundary;
      bool keep;
      if (pos < keepFrom) {
        boundary = keepFrom, keep = false;
      } else if (pos < keepTo) {
        boundary = keepTo, keep = true;
      } else {
        boundary = blockSize, keep = false;
      }
      int64_t take = std::min(n, boundary - pos);
      if (keep) {
        out.write(p, static_cast<size_t>(take));
      } else {
        dropped += take;
      }
      p += take;
      n -= take;
      pos += take;
      if (pos == blockSize) pos = 0;
    }
    return src.size();
  });
  return dropped;
}

}  // namespace bytewarp
