// The one buffered byte stream of the tool. A stream is used either for
// reading or for writing a file; it moves data in blocks of `blockSize`
// bytes. A regular file is read and written at explicit offsets, so
// positioning costs no system call; anything else (a pipe, a terminal, a
// device, and standard output always) is read and written in order, and
// positioning forward reads and drops the bytes between.
//
// Reading follows the usual byte-stream convention: the end of the input is
// known only once a read finds no byte. A failed read sets the error flag and
// also counts as the end. A failed write sets the error flag of the stream,
// and every later write to it is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <vector>

namespace bytewarp {

struct StreamOptions {
  size_t blockSize = 256 << 10;
  bool kernelCopy = true;   // let copyBytes use copy_file_range between files
  bool sequential = false;  // read and write in order even where the file could be positioned
  // Pass the holes of a file read at offsets on as holes, without reading
  // them. Finding them moves the descriptor's own offset, so a descriptor
  // shared with another process (standard input) keeps this off.
  bool holes = true;
  // Threads an edit that can be cut into pieces may run on (see pieces.h),
  // and the size of a piece. One thread edits in order, as a plain loop.
  int threads = 1;
  size_t pieceSize = 1 << 20;
};

class Progress;

class Stream {
 public:
  // Takes the descriptor over unless `ownsFd` is false (the caller then
  // closes it, after close() has written out what is buffered).
  Stream(int fd, StreamOptions options, bool ownsFd = true);
  ~Stream();  // releases an owned descriptor, unchecked
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  int fd() const { return fd_; }
  // Read and written in order (a pipe, a terminal), not at offsets.
  bool sequential() const { return sequential_; }
  // Reads report to `progress` from now on (null: to nobody).
  void reportTo(Progress* progress) { progress_ = progress; }
  Progress* progress() const { return progress_; }
  const StreamOptions& options() const { return options_; }
  bool atEnd() const { return eof_; }
  bool failed() const { return failed_; }
  int error() const { return error_; }

  // ---- reading ----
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
  void expectLength(int64_t length) { expected_ = length; }
  // The stream starts at `offset` of its file rather than at 0 (a
  // redirected standard input that was partly read before).
  void startAt(int64_t offset) { origin_ = offset; }
  int64_t origin() const { return origin_; }
  // The input ends at `end` bytes from the start, short of the file's own
  // end: a piece of it. The file must hold them all (else EIO).
  void limitTo(int64_t end) {
    limit_ = end;
    expected_ = end;
  }
  // Bytes handed out so far: the read offset.
  int64_t tell() const;
  // Moves the read position to `pos` bytes from the start. A negative position
  // is refused and changes nothing, and so is a backward one in a stream read
  // in order. Clears the end flag, not the error flag.
  bool seekTo(int64_t pos);
  bool skip(int64_t n);
  // Reads up to `n` bytes at `pos`, outside the buffer; fewer only at the end
  // of the file or on an error (which sets the error flag). A stream read in
  // order fails with ESPIPE.
  size_t readAt(int64_t pos, uint8_t* out, size_t n);
  // Reads to the end and drops what is left (a stream read in order learns
  // its length only so).
  void drain();

  // ---- holes ----
  // Where the file has a hole at the read position: the number of zero
  // bytes up to the next data or the end, which the caller may pass over
  // with skipHole() instead of reading them (some may already be buffered).
  // 0 where there is none (and always for a stream read in order).
  int64_t holeAhead();
  void skipHole(int64_t n);
  // Bytes of data from the read position to the next hole (nothing buffered);
  // INT64_MAX where holes are not looked for.
  int64_t dataAhead();
  // For reading backwards with readAt: where the byte before `end` lies in a
  // hole, the start of that hole (not below `floor`); otherwise `end`.
  int64_t holeBefore(int64_t end, int64_t floor);
  // The first byte of data at or after `pos` (`pos` where holes are not
  // looked for).
  int64_t dataFrom(int64_t pos);

  // ---- writing ----
  void put(uint8_t b) {
    if (wlen_ == buf_.size()) flush();
    buf_[wlen_++] = b;
  }
  // Large writes go to the file straight from `data`, after what is buffered.
  void write(const void* data, size_t n) {
    if (n <= buf_.size() - wlen_ && n < kDirectWrite) {
      std::memcpy(buf_.data() + wlen_, data, n);
      wlen_ += n;
    } else {
      writeSlow(data, n);
    }
  }
  void writeRepeated(const void* data, size_t n, int64_t times);
  void writeFill(uint8_t b, int64_t n);
  // `n` zero bytes, left as a hole where the file is written at offsets and
  // the run is long enough to hold a block of the file system: the stream
  // moves on without writing, and the file's length is set when the stream
  // is flushed. The file must be a new one (it holds nothing there).
  void writeHole(int64_t n);
  // Free room at the end of the write buffer (at least one byte), filled by
  // the caller and then handed over with commit().
  std::span<uint8_t> space() {
    if (wlen_ == buf_.size()) flush();
    return {buf_.data() + wlen_, buf_.size() - wlen_};
  }
  void commit(size_t n) { wlen_ += n; }
  // write() for the short runs of the line engines: when 32 bytes can be read
  // at `data` (before `readable`) and stored, they are moved in one piece,
  // which spares the branches of a variable-length copy.
  void writeShort(const uint8_t* data, size_t n, const uint8_t* readable) {
    if (n <= 32 && readable - data >= 32 && buf_.size() - wlen_ >= 32) {
      std::memcpy(buf_.data() + wlen_, data, 32);
      wlen_ += n;
    } else {
      write(data, n);
    }
  }
  // writeShort() followed by one more byte, in one step.
  void writeShortThen(const uint8_t* data, size_t n, const uint8_t* readable, uint8_t last) {
    if (n < 32 && readable - data >= 32 && buf_.size() - wlen_ >= 32) {
      std::memcpy(buf_.data() + wlen_, data, 32);
      buf_[wlen_ + n] = last;
      wlen_ += n + 1;
    } else {
      write(data, n);
      put(last);
    }
  }
  // Free room of at least `n` bytes (or the whole buffer, when smaller).
  std::span<uint8_t> reserve(size_t n) {
    if (buf_.size() - wlen_ < n) flush();
    return {buf_.data() + wlen_, buf_.size() - wlen_};
  }
  size_t capacity() const { return buf_.size(); }
  // Writes the buffer out; false when this or an earlier write failed.
  bool flush();
  // The length of what has been written (the output's size).
  int64_t written() const { return wpos_ + static_cast<int64_t>(wlen_); }
  // Others wrote `n` bytes at the write position (nothing may be buffered):
  // the stream goes on after them.
  void movedOn(int64_t n) { wpos_ += n; }
  // Writing one piece of an output that several threads write: nothing
  // goes to the file until `place` has told where the piece begins (it
  // waits for the pieces before it); false from it cancels the writes.
  // startPiece() begins the next piece, at 0 until it is placed.
  void placeWith(std::function<bool(int64_t& at)> place) { place_ = std::move(place); }
  void startPiece() {
    wpos_ = 0;
    wlen_ = 0;
    placed_ = false;
  }
  bool placed() const { return placed_; }
  // Writes out and syncs the file to disk.
  bool sync();
  // Writes out and closes an owned descriptor; false on any failure. The
  // stream is unusable after.
  bool close();

  // Copies up to `n` bytes from `in` to `out`; returns the number copied.
  // Fewer than `n` only when `in` ends or fails (its flags then tell which).
  friend int64_t copyBytes(Stream& in, Stream& out, int64_t n);

  // Sets the error flag, for failures the caller detects itself (a file that
  // ends before the length it had when it was opened).
  void fail(int err);
  // The first failed write to this stream ends `input` as well, so that an
  // edit stops reading at once (an endless input would be read for ever).
  void endsOnFailure(Stream& input) { halts_ = &input; }

 private:
  static constexpr size_t kDirectWrite = 64 << 10;
  // Shorter runs of zeros are written: no file system keeps a hole so small.
  static constexpr int64_t kMinHole = 4096;
  void writeSlow(const void* data, size_t n);
  void mapHoles(int64_t pos);
  bool holeMapHolds(int64_t pos) const { return pos >= mapFrom_ && pos < holeTo_; }
  bool refill();
  bool writeOut(const uint8_t* data, size_t n);
  void endOfInput();
  void reportProgress();

  int fd_;
  bool ownsFd_;
  bool sequential_;
  StreamOptions options_;
  std::vector<uint8_t> buf_;
  Progress* progress_ = nullptr;
  Stream* halts_ = nullptr;     // writing: the input that a failure ends
  bool halted_ = false;         // reading: ended by the output's failure
  int64_t origin_ = 0;          // the file offset of the stream's first byte
  size_t rpos_ = 0, rend_ = 0;  // reading: bytes [rpos_, rend_) of buf_ not handed out
  int64_t rfile_ = 0;           // reading: file offset just after rend_
  int64_t readElsewhere_ = 0;   // reading: bytes read by readAt
  int64_t expected_ = 0;        // reading: the input's length, where it is known
  int64_t limit_ = INT64_MAX;   // reading: where a piece of the file ends
  // reading: from mapFrom_ the file holds data up to the hole [holeFrom_, holeTo_)
  bool mapsHoles_ = false;
  bool bufferedHole_ = false;   // reading: the buffer holds zeros of a hole, up to rfile_
  int64_t holesPassed_ = 0;     // reading: the furthest place reached through a hole
  int64_t mapFrom_ = 0, holeFrom_ = 0, holeTo_ = 0;
  bool holeAtEnd_ = false;      // writing: the file ends before wpos_, in a hole still to be made
  std::function<bool(int64_t&)> place_;  // writing: where a piece goes, once known
  bool placed_ = true;          // writing: the write position is the file's
  size_t wlen_ = 0;             // writing: buffered bytes [0, wlen_)
  int64_t wpos_ = 0;            // writing: file offset of buf_[0]
  bool eof_ = false, failed_ = false;
  int error_ = 0;
};

int64_t copyBytes(Stream& in, Stream& out, int64_t n);

}  // namespace bytewarp
