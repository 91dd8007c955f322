// The buffered reading of one file, in blocks of `blockSize` bytes. A
// regular file is read at explicit offsets; anything else (a pipe, a
// terminal, a device) in order, and positioning forward reads and drops
// the bytes between.
//
// Reading follows the usual byte-stream convention: the end of the input is
// known only once a read finds no byte. A failed read sets the error flag and
// also counts as the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/hole_map.h"
#include "platform/stream_file.h"

namespace bytewarp {

class Progress;

class Reader {
 public:
  // Takes the descriptor over unless `ownsFd` is false.
  Reader(int fd, StreamOptions options, bool ownsFd = true);
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  int fd() const { return file_.fd(); }
  bool sequential() const { return file_.sequential(); }
  const StreamOptions& options() const { return options_; }
  bool failed() const { return file_.failed(); }
  int error() const { return file_.error(); }
  // Reads report to `progress` from now on (null: to nobody).
  void reportTo(Progress* progress) { progress_ = progress; }
  Progress* progress() const { return progress_; }

  // The bytes buffered ahead of the read position; refills when none are left.
  // Empty only at the end of the input or after a read error.
  std::span<const uint8_t> peek() {
    if (rpos_ == rend_) refill();
    return {buf_.data() + rpos_, rend_ - rpos_};
  }
  void consume(size_t n) { rpos_ += n; }
  // One byte, or -1 when the read finds none.
  int get() {
    if (rpos_ == rend_ && !refill()) return -1;
    return buf_[rpos_++];
  }
  // The input is known to hold `length` bytes: should it end sooner (cut by
  // another process while it is read), the read fails with EIO instead of
  // giving a short input.
  void expectLength(int64_t length) { span_.expected = length; }
  // The input starts at `offset` of its file rather than at 0 (a
  // redirected standard input that was partly read before).
  void startAt(int64_t offset) { span_.origin = offset; }
  int64_t origin() const { return span_.origin; }
  // The input ends at `end` bytes from the start, short of the file's own
  // end: a piece of it. The file must hold them all (else EIO).
  void limitTo(int64_t end) {
    span_.limit = end;
    span_.expected = end;
  }
  // Bytes handed out so far: the read offset.
  int64_t tell() const { return rfile_ - static_cast<int64_t>(rend_ - rpos_); }
  // Moves the read position to `pos` bytes from the start. A negative position
  // is refused and changes nothing, and so is a backward one in an input read
  // in order. Clears the end flag, not the error flag.
  [[nodiscard]] bool seekTo(int64_t pos);
  [[nodiscard]] bool skip(int64_t n);
  // Reads up to `n` bytes at `pos`, outside the buffer; fewer only at the end
  // of the file or on an error (which sets the error flag). An input read in
  // order fails with ESPIPE.
  size_t readAt(int64_t pos, uint8_t* out, size_t n);
  // Reads to the end and drops what is left (an input read in order learns
  // its length only so).
  void drain();

  // ---- holes ----
  // Where the file has a hole at the read position: the number of zero
  // bytes up to the next data or the end, which the caller may pass over
  // with skipHole() instead of reading them (some may already be buffered).
  // 0 where there is none (and always for an input read in order).
  int64_t holeAhead();
  void skipHole(int64_t n);
  // Bytes of data from the read position to the next hole (nothing buffered);
  // INT64_MAX where holes are not looked for.
  int64_t dataAhead();
  // For reading backwards with readAt: where the byte before `end` lies in a
  // hole, the start of that hole (not below `floor`); otherwise `end`.
  int64_t holeBefore(int64_t end, int64_t floor) const { return holes_.holeBefore(end, floor); }
  // The first byte of data at or after `pos`.
  int64_t dataFrom(int64_t pos) const { return holes_.dataFrom(pos); }

  // ---- for a copy that bypasses the buffer ----
  // Nothing is buffered and the input has not ended: the next byte is the
  // one at fileOffset() of the file.
  bool unbuffered() const { return rpos_ == rend_ && !eof_ && !file_.failed(); }
  int64_t fileOffset() const { return span_.origin + rfile_; }
  // Another copied `n` bytes from fileOffset() on.
  void passedBy(int64_t n) {
    rfile_ += n;
    reportProgress();
  }
  // Another's read found no more bytes, or failed with `err`.
  void endFound() { endOfInput(); }
  void failRead(int err);

  // Sets the error flag, for failures the caller detects itself (a file that
  // ends before the length it had when it was opened).
  void fail(int err) { file_.fail(err); }
  // The output failed: what is buffered may still be handed out, no more is read.
  void halt() { halted_ = true; }

 private:
  bool refill();
  void endOfInput();
  void reportProgress();

  StreamFile file_;
  StreamOptions options_;
  std::vector<uint8_t> buf_;
  Progress* progress_ = nullptr;
  HoleMap holes_;
  bool halted_ = false;         // ended by the output's failure
  bool eof_ = false;
  bool bufferedHole_ = false;   // the buffer holds zeros of a hole, up to rfile_
  // What of the file the input is.
  struct Span {
    int64_t origin = 0;        // the file offset of the input's first byte
    int64_t expected = 0;      // the input's length, where it is known
    int64_t limit = INT64_MAX;  // where a piece of the file ends
  } span_;
  size_t rpos_ = 0, rend_ = 0;  // bytes [rpos_, rend_) of buf_ not handed out
  int64_t rfile_ = 0;           // offset from the origin just after rend_
  int64_t readElsewhere_ = 0;   // bytes read by readAt
};

}  // namespace bytewarp
