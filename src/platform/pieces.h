// Editing pieces of one input at once, on several threads. An edit whose
// state starts afresh at certain places (a line end, a place that no match
// crosses) gives the same bytes when the input is cut there and each piece
// is edited on its own: the pieces are edited side by side and their
// outputs written in order. Only a file read at offsets, with no holes, is
// cut, and only where the plan asks for more than one thread; the
// piece from the last cut to the end is edited on the streams themselves,
// after the others, so that a file that grows while it is read is still
// read to its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "platform/reader.h"
#include "platform/writer.h"

namespace bytewarp {

// How an edit may be cut: the threads it may run on and the size of a
// piece. One thread edits in order, as a plain loop.
struct PiecePlan {
  int threads = 1;
  size_t pieceSize = 1 << 20;
};

// Where an input may be cut.
struct CutRule {
  static constexpr size_t kNone = SIZE_MAX;
  // Bytes before a place that decide whether it may be a cut.
  size_t lookBack = 0;
  // The first place at or after `from` in `window` that may be a cut, or
  // kNone where none up to window.size() - lookBack may be. The window
  // begins `offset` bytes after the place where the edit began.
  std::function<size_t(std::span<const uint8_t> window, size_t from, int64_t offset)> find;
};

// Cuts just after a CR or an LF.
CutRule cutAtLineEnds();
// Cuts at multiples of `block` bytes from where the edit begins.
CutRule cutAtBlocks(int64_t block);

// What the edit of one piece writes to and reads from.
struct PieceStreams {
  Reader& in;
  Writer& out;
  Writer* side;  // the records beside the output, where there are any
  // True where the count of the pieces before is known from the start (the
  // edit of the whole input, or of the last piece).
  bool countKnown;
  // Where the piece ends, from where the edit began; INT64_MAX for the last.
  int64_t end;
  // The sum of the counts of the pieces before this one, once they have
  // all settled theirs (it waits until then).
  std::function<int64_t()> countBefore;
  // Settles this piece's count before the edit ends, so that the pieces
  // after it need not wait for the rest of its work; returns countBefore().
  // The count the edit returns is settled otherwise.
  std::function<int64_t(int64_t count)> settleCount;
};

using PieceEdit = std::function<int64_t(PieceStreams&)>;

// Edits the input from its read position to its end, in pieces where it
// may, on the threads the plan asks for as far as the threads' buffers
// stay within a fixed budget, and returns the sum of the counts. The failure of a piece's stream
// is the failure of the stream it stands for; nothing is read or written
// after the first one.
int64_t editInPieces(Reader& in, Writer& out, Writer* side, const CutRule& rule, const PiecePlan& plan,
                     const PieceEdit& edit);

}  // namespace bytewarp
