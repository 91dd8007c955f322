// Where a file read at offsets has holes: asked of the file system one
// hole at a time, as the reading reaches it.
#pragma once

#include <cstdint>

namespace bytewarp {

class HoleMap {
 public:
  // `on` false: no hole is looked for, and the file reads as data.
  HoleMap(int fd, bool on) : fd_(fd), on_(on) {}

  bool on() const { return on_; }
  // Whether `pos` lies in a hole (the one that starts there may be empty,
  // where the file system could not tell where it ends).
  bool inHole(int64_t pos) {
    if (!holds(pos)) map(pos);
    return pos >= holeFrom_;
  }
  // The zeros of the hole at `pos` up to the next data or the end; 0 where
  // data comes first.
  int64_t holeAt(int64_t pos) { return inHole(pos) ? holeTo_ - pos : 0; }
  // Bytes of data from `pos` to the next hole.
  int64_t dataAt(int64_t pos) {
    if (!holds(pos)) map(pos);
    return pos < holeFrom_ ? holeFrom_ - pos : 0;
  }
  // The first byte of data at or after `pos` (`pos` where holes are not
  // looked for).
  int64_t dataFrom(int64_t pos) const;
  // Where the byte before `end` lies in a hole, the start of that hole (not
  // below `floor`); otherwise `end`.
  int64_t holeBefore(int64_t end, int64_t floor) const;
  // The reading passed through a hole up to `pos`.
  void passedTo(int64_t pos) {
    if (pos > passed_) passed_ = pos;
  }
  // The furthest place reached through a hole.
  int64_t passed() const { return passed_; }

 private:
  bool holds(int64_t pos) const { return pos >= mapFrom_ && pos < holeTo_; }
  void map(int64_t pos);

  int fd_;
  bool on_;
  // From mapFrom_ the file holds data up to the hole [holeFrom_, holeTo_).
  int64_t mapFrom_ = 0, holeFrom_ = 0, holeTo_ = 0;
  int64_t passed_ = 0;
};

}  // namespace bytewarp
