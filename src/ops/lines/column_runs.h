// The common case of the column edits: lines that begin and end in one
// buffer, read from it and stored straight into the output's buffer with
// fixed moves, which reach past the bytes they copy. The caller sees to it
// that both buffers have the room.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bytewarp {

// Where a run stands in an input buffer `b`, at offsets from its first
// byte: the start of the current line, which lies in the buffer, and the
// first byte not written yet (from <= s).
struct ColumnRun {
  const uint8_t* b;
  int64_t s;
  int64_t from;
  uint8_t* d;     // where the next output byte goes
  int64_t lines;  // the lines edited
};

// How far past the bytes they copy the moves read and store.
inline constexpr int64_t kRunReach = 64;
// The most windows of one run, and the largest column or last position it
// takes (no line of a buffer is longer).
inline constexpr int64_t kRunWindows = 64;
inline constexpr int64_t kRunFar = int64_t{1} << 60;

// Edits the lines that end in `windows` windows of 64 bytes at offset w,
// which must end at least kRunReach bytes before the buffer does. The
// output then needs room for the input from `from` to the windows' end,
// plus kRunReach, plus the insertions (inserting).
// Deleting: the characters at positions column + 1 to `last` of each line
// (0 <= column <= last).
using DeleteRun = void (*)(ColumnRun& run, int64_t w, int64_t windows, int64_t column, int64_t last);
// Inserting: the `length` bytes of `text` (readable for kRunReach past
// them) before the character at position column + 1 of each line with one
// (0 <= column).
using InsertRun = void (*)(ColumnRun& run, int64_t w, int64_t windows, int64_t column, const uint8_t* text,
                           int64_t length);

// The runs for this processor.
DeleteRun deleteRunHere();
InsertRun insertRunHere();

}  // namespace bytewarp
