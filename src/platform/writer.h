// The buffered writing of one file, in blocks of `blockSize` bytes: at
// explicit offsets in a regular file, in order anywhere else (standard
// output always). Runs of zeros may be left as holes, and the pieces of an
// output that several threads write are placed in order.
//
// A failed write sets the error flag, and every later write is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <vector>

#include "platform/stream_file.h"

namespace bytewarp {

class Reader;

class Writer {
 public:
  // Takes the descriptor over unless `ownsFd` is false (the caller then
  // closes it, after close() has written out what is buffered).
  Writer(int fd, StreamOptions options, bool ownsFd = true);
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  int fd() const { return file_.fd(); }
  bool sequential() const { return file_.sequential(); }
  const StreamOptions& options() const { return options_; }
  bool failed() const { return file_.failed(); }
  int error() const { return file_.error(); }

  void put(uint8_t b) {
    if (wlen_ == buf_.size()) (void)flush();  // a failure stays in the error flag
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
  // the run is long enough to hold a block of the file system: the writer
  // moves on without writing, and the file's length is set when it is
  // flushed. The file must be a new one (it holds nothing there).
  void writeHole(int64_t n);
  // Free room at the end of the buffer (at least one byte), filled by the
  // caller and then handed over with commit().
  std::span<uint8_t> space() {
    if (wlen_ == buf_.size()) (void)flush();  // a failure stays in the error flag
    return {buf_.data() + wlen_, buf_.size() - wlen_};
  }
  void commit(size_t n) { wlen_ += n; }
  // Free room of at least `n` bytes (or the whole buffer, when smaller).
  std::span<uint8_t> reserve(size_t n) {
    if (buf_.size() - wlen_ < n) (void)flush();  // a failure stays in the error flag
    return {buf_.data() + wlen_, buf_.size() - wlen_};
  }
  // Writes the buffer out; false when this or an earlier write failed.
  [[nodiscard]] bool flush();
  // The length of what has been written (the output's size).
  int64_t written() const { return wpos_ + static_cast<int64_t>(wlen_); }
  // Bytes buffered, not yet written to the file.
  bool buffered() const { return wlen_ != 0; }
  // Others wrote `n` bytes at the write position (nothing may be buffered):
  // the writer goes on after them.
  void movedOn(int64_t n) {
    wpos_ += n;
    if (n > 0) holeAtEnd_ = false;
  }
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
  // Writes out and syncs the file to disk.
  [[nodiscard]] bool sync();
  // Writes out and closes an owned descriptor; false on any failure. The
  // writer is unusable after.
  [[nodiscard]] bool close();

  // Sets the error flag, for failures the caller detects itself.
  void fail(int err);
  // The first failed write ends `input` as well, so that an edit stops
  // reading at once (an endless input would be read for ever).
  void endsOnFailure(Reader& input) { halts_ = &input; }

 private:
  static constexpr size_t kDirectWrite = 64 << 10;
  // Shorter runs of zeros are written: no file system keeps a hole so small.
  static constexpr int64_t kMinHole = 4096;
  void writeSlow(const void* data, size_t n);
  bool writeOut(const uint8_t* data, size_t n);

  StreamFile file_;
  StreamOptions options_;
  std::vector<uint8_t> buf_;
  Reader* halts_ = nullptr;             // the input that a failure ends
  size_t wlen_ = 0;                     // buffered bytes [0, wlen_)
  int64_t wpos_ = 0;                    // file offset of buf_[0]
  bool holeAtEnd_ = false;              // the file ends before wpos_, in a hole still to be made
  std::function<bool(int64_t&)> place_;  // where a piece goes, once known
  bool placed_ = true;                  // the write position is the file's
};

}  // namespace bytewarp
