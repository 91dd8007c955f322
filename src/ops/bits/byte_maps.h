// Byte-by-byte bit rewrites: complement, and the packing of a nibble or of
// four alternate bits from each of two bytes into one.
#pragma once

#include <algorithm>

#include "platform/pieces.h"
#include "platform/stretches.h"

namespace bytewarp {

// Writes every byte with all eight bits inverted.
void complementBytes(Reader& in, Writer& out, const PiecePlan& plan = {});

enum class PairRule {
  UpperNibbles,  // the high nibble of each byte
  LowerNibbles,  // the low nibble of each byte
  OddBits,       // bits 0x40, 0x10, 0x04, 0x01 of each byte
  EvenBits,      // bits 0x80, 0x20, 0x08, 0x02 of each byte
};

// Packs each two input bytes into one: the first byte's part in the high
// nibble, the second's in the low one. An odd last byte is dropped.
void packPairs(Reader& in, Writer& out, PairRule rule, const PiecePlan& plan = {});

// Runs `f(src, dst, n)` over the input, n output bytes for n input bytes,
// straight from the input's buffer into the output's, on pieces of the
// input side by side where the plan allows. Where `f` maps a zero byte to
// a zero byte, the input's holes pass as holes.
template <typename F>
void transformSameLength(Reader& in, Writer& out, const PiecePlan& plan, F f, bool zeroStaysZero = false) {
  editInPieces(in, out, nullptr, cutAtBlocks(1), plan, [&](PieceStreams& p) {
    auto hole = [&](int64_t n) {
      if (!zeroStaysZero) return int64_t{0};
      p.out.writeHole(n);
      return n;
    };
    forEachStretch(p.in, hole, [&](std::span<const uint8_t> src) {
      auto dst = p.out.reserve(src.size());
      size_t n = std::min(src.size(), dst.size());
      f(src.data(), dst.data(), n);
      p.out.commit(n);
      return n;
    });
    return int64_t{0};
  });
}

}  // namespace bytewarp
