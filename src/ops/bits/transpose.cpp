#include "ops/bits/transpose.h"

#include "platform/pieces.h"

#include <algorithm>
#include <cerrno>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <tmmintrin.h>
#endif

#include "ops/bits/byte_maps.h"
#include "platform/cpu.h"
#include "platform/stretches.h"

namespace bytewarp {
namespace {

// Reads exactly `n` bytes through the reader; a file that ends sooner than
// the length it had when it was opened is an error, not a shorter result.
bool readExactly(Reader& in, uint8_t* dst, size_t n) {
  while (n > 0) {
    auto src = in.peek();
    if (src.empty()) {
      if (!in.failed()) in.fail(EIO);
      return false;
    }
    size_t take = std::min(n, src.size());
    std::copy_n(src.data(), take, dst);
    in.consume(take);
    dst += take;
    n -= take;
  }
  return true;
}

// d[i] = s[n - 1 - i]: sixteen bytes at a time turned round in a register
// where `vectors` says SSE2 may be used (chosen once by the caller).
template <bool vectors>
void reverseCopy(const uint8_t* __restrict s, uint8_t* __restrict d, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  for (; vectors && i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n - 16 - i));
    v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));  // the bytes of each pair
    v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(0, 1, 2, 3));           // the pairs of each half
    v = _mm_shufflehi_epi16(v, _MM_SHUFFLE(0, 1, 2, 3));
    v = _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2));             // the halves
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), v);
  }
#endif
  for (; i < n; ++i) d[i] = s[n - 1 - i];
}

// Blocks of 3 to 15 bytes: as many whole blocks as sixteen bytes hold are
// turned round by one byte shuffle of a register (SSSE3, where the
// processor has it); a block of 4 or 8 by fixed shuffles of SSE2 otherwise.
// `bytes` is a multiple of n.
#if defined(__x86_64__)
[[gnu::target("ssse3")]] void reverseSmallBlocksShuffled(const uint8_t* __restrict s, uint8_t* __restrict d,
                                                         size_t bytes, size_t n) {
  const size_t step = 16 / n * n;  // the bytes of the whole blocks in sixteen
  alignas(16) uint8_t order[16];
  for (size_t j = 0; j < 16; ++j) order[j] = static_cast<uint8_t>(j < step ? j / n * n + (n - 1 - j % n) : j);
  const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(order));
  size_t at = 0;
  // Each store writes sixteen bytes, of which the next one overwrites the
  // 16 - step it has no right to.
  for (; at + 16 <= bytes; at += step) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + at), _mm_shuffle_epi8(v, shuffle));
  }
  for (; at < bytes; at += n) std::reverse_copy(s + at, s + at + n, d + at);
}
#endif

void reverseSmallBlocks(const uint8_t* __restrict s, uint8_t* __restrict d, size_t bytes, size_t n) {
#if defined(__x86_64__)
  if (cpu::has(cpu::kSsse3)) return reverseSmallBlocksShuffled(s, d, bytes, n);
#endif
  size_t at = 0;
#if defined(__SSE2__)
  if ((n == 4 || n == 8) && cpu::has(cpu::kSse2)) {
    for (; at + 16 <= bytes; at += 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at));
      v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));  // the bytes of each pair
      if (n == 4) {
        v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));  // the pairs of each four
        v = _mm_shufflehi_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
      } else {
        v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(0, 1, 2, 3));  // the pairs of each eight
        v = _mm_shufflehi_epi16(v, _MM_SHUFFLE(0, 1, 2, 3));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + at), v);
    }
  }
#endif
  for (; at < bytes; at += n) std::reverse_copy(s + at, s + at + n, d + at);
}

// Blocks of `n` bytes, sixteen or more, each turned round.
void reverseLargeBlocks(const uint8_t* __restrict s, uint8_t* __restrict d, size_t bytes, size_t n) {
  if (cpu::has(cpu::kSse2)) {
    for (size_t at = 0; at < bytes; at += n) reverseCopy<true>(s + at, d + at, n);
  } else {
    for (size_t at = 0; at < bytes; at += n) reverseCopy<false>(s + at, d + at, n);
  }
}

}  // namespace

void reverseBitsPerByte(Reader& in, Writer& out, const PiecePlan& plan) {
  transformSameLength(
      in, out, plan,
      [](const uint8_t* __restrict s, uint8_t* __restrict d, size_t n) {
        for (size_t i = 0; i < n; ++i) {
          unsigned x = s[i];
          x = (x & 0xF0) >> 4 | (x & 0x0F) << 4;
          x = (x & 0xCC) >> 2 | (x & 0x33) << 2;
          d[i] = static_cast<uint8_t>((x & 0xAA) >> 1 | (x & 0x55) << 1);
        }
      },
      true);
}

void swapNibblesPerByte(Reader& in, Writer& out, const PiecePlan& plan) {
  transformSameLength(
      in, out, plan,
      [](const uint8_t* __restrict s, uint8_t* __restrict d, size_t n) {
        for (size_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(s[i] >> 4 | s[i] << 4);
      },
      true);
}


static int64_t reverseBlocksInOrder(Reader& in, Writer& out, int64_t blockSize, int64_t inputSize, size_t bufferSize) {
  if (blockSize <= 0) return 0;
  const int64_t blocks = inputSize / blockSize;
  if (blocks == 0) return 0;
  bufferSize = std::max<size_t>(bufferSize, 1);
  const auto n = static_cast<size_t>(std::min<int64_t>(blockSize, static_cast<int64_t>(bufferSize)));
  std::vector<uint8_t> buf(n);

  if (static_cast<int64_t>(n) == blockSize) {
    // Blocks that fit the buffer: those wholly inside the input's window are
    // reversed straight into the output's room; one that runs past the
    // window is gathered in the buffer first.
    int64_t left = blocks;
    bool cut = false;  // the input ended inside a block
    // A failed write ends the input too: it is not read on, so that its
    // end is not taken for a file cut short and the write's error stands.
    auto goOn = [&] { return left > 0 && !out.failed() && !cut; };
    // Whole blocks of a hole reverse into zeros: the hole passes as it is.
    auto zeros = [&](int64_t hole) {
      const int64_t whole = std::min(hole / blockSize, left);
      out.writeHole(whole * blockSize);
      left -= whole;
      return whole * blockSize;
    };
    forEachStretchWhile(in, goOn, zeros, [&](std::span<const uint8_t> src) -> size_t {
      auto room = out.reserve(n);
      const int64_t fit = std::min<int64_t>({left, static_cast<int64_t>(src.size() / n),
                                             static_cast<int64_t>(room.size() / n)});
      if (fit > 0) {
        const uint8_t* __restrict s = src.data();
        uint8_t* __restrict d = room.data();
        const size_t bytes = static_cast<size_t>(fit) * n;
        if (n == 2) {
          for (size_t at = 0; at < bytes; at += 2) d[at] = s[at + 1], d[at + 1] = s[at];
        } else if (n >= 16) {
          reverseLargeBlocks(s, d, bytes, n);
        } else {
          reverseSmallBlocks(s, d, bytes, n);
        }
        out.commit(bytes);
        left -= fit;
        return bytes;
      }
      // A block that runs past the buffer is gathered through the reader
      // itself; nothing of `src` is used.
      if (!readExactly(in, buf.data(), n)) {
        cut = true;
        return 0;
      }
      std::reverse(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
      out.write(buf.data(), n);
      --left;
      return 0;
    });
    // The input ended before its last whole block: a file cut short.
    if (goOn() && !in.failed()) in.fail(EIO);
    return blocks;
  }

  // Larger blocks: walk each block from its end to its start in pieces.
  for (int64_t k = 0; k < blocks; ++k) {
    int64_t start = k * blockSize;
    int64_t end = start + blockSize;
    while (end > start) {
      // A hole that ends here passes as a hole, turned round in place.
      if (const int64_t holeStart = in.holeBefore(end, start); holeStart < end) {
        out.writeHole(end - holeStart);
        end = holeStart;
        continue;
      }
      size_t piece = static_cast<size_t>(std::min<int64_t>(end - start, static_cast<int64_t>(buf.size())));
      // A piece that reaches back into a hole stops where the hole ends.
      const int64_t dataStart = in.dataFrom(end - static_cast<int64_t>(piece));
      if (dataStart < end) piece = static_cast<size_t>(end - dataStart);
      end -= static_cast<int64_t>(piece);
      if (in.readAt(end, buf.data(), piece) != piece) {
        if (!in.failed()) in.fail(EIO);
        return blocks;
      }
      // Turned round straight into the output's room.
      for (size_t done = 0; done < piece;) {
        auto room = out.reserve(piece - done);
        const size_t take = std::min(room.size(), piece - done);
        const uint8_t* const from = buf.data() + (piece - done - take);
        if (cpu::has(cpu::kSse2)) reverseCopy<true>(from, room.data(), take);
        else reverseCopy<false>(from, room.data(), take);
        out.commit(take);
        done += take;
      }
      if (out.failed()) return blocks;
    }
  }
  return blocks;
}

// Blocks that a piece holds many of are turned round piece by piece: the
// input is cut between blocks.
int64_t reverseBlocks(Reader& in, Writer& out, int64_t blockSize, int64_t inputSize, size_t bufferSize,
                      const PiecePlan& plan) {
  const auto pieceSize = static_cast<int64_t>(plan.pieceSize);
  if (blockSize <= 0 || blockSize > static_cast<int64_t>(bufferSize) || blockSize > pieceSize / 4)
    return reverseBlocksInOrder(in, out, blockSize, inputSize, bufferSize);
  const int64_t start = in.tell();
  return editInPieces(in, out, nullptr, cutAtBlocks(blockSize), plan, [&](PieceStreams& p) {
    // Only the blocks of the length first known, should the file have grown.
    const int64_t end = std::min(p.end, start + inputSize);
    return reverseBlocksInOrder(p.in, p.out, blockSize, std::max<int64_t>(end - p.in.tell(), 0), bufferSize);
  });
}

}  // namespace bytewarp
