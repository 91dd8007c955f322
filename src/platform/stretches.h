// The walk of an input stretch by stretch: data, a hole, data. The engines
// edit the bytes and say what a hole becomes; the asking for holes and the
// passing over them are here, once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/reader.h"

namespace bytewarp {

// Walks `in` to its end while `goOn()` holds. At a hole of n zeros that the
// file does not store, `hole(n)` writes what they become and returns how
// many of them it took (0: none, they are then read as data); the reader
// passes over those. Otherwise `data(bytes)` edits the bytes buffered at
// the read position and returns how many of them it used; the rest come
// again, with what follows them.
template <typename GoOn, typename Hole, typename Data>
inline void forEachStretchWhile(Reader& in, GoOn goOn, Hole hole, Data data) {
  while (goOn()) {
    if (const int64_t n = in.holeAhead(); n > 0) {
      if (const int64_t taken = hole(n); taken > 0) {
        in.skipHole(taken);
        continue;
      }
    }
    const std::span<const uint8_t> bytes = in.peek();
    if (bytes.empty()) return;
    in.consume(data(bytes));
  }
}

template <typename Hole, typename Data>
inline void forEachStretch(Reader& in, Hole hole, Data data) {
  forEachStretchWhile(in, [] { return true; }, hole, data);
}

}  // namespace bytewarp
