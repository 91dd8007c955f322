#include "platform/writer.h"

#include <algorithm>
#include <cerrno>

#include "platform/file_ops.h"
#include "platform/reader.h"

namespace bytewarp {

Writer::Writer(int fd, StreamOptions options, bool ownsFd)
    : file_(fd, ownsFd, usedInOrder(fd, options)), options_(options), buf_(std::max<size_t>(options.blockSize, 1)) {}

void Writer::fail(int err) {
  file_.fail(err);
  // What the input has buffered may still be handed out; no more is read.
  if (halts_) halts_->halt();
}

void Writer::writeSlow(const void* data, size_t n) {
  auto p = static_cast<const uint8_t*>(data);
  if (n >= kDirectWrite && n >= buf_.size() / 2) {
    if (flush() && !writeOut(p, n)) wlen_ = 0;
    return;
  }
  while (n > 0) {
    if (wlen_ == buf_.size()) (void)flush();  // a failure stays in the error flag
    size_t take = std::min(n, buf_.size() - wlen_);
    std::memcpy(buf_.data() + wlen_, p, take);
    wlen_ += take;
    p += take;
    n -= take;
  }
}

void Writer::writeRepeated(const void* data, size_t n, int64_t times) {
  if (n == 0) return;  // any number of copies of nothing, at once
  for (int64_t i = 0; i < times && !failed(); ++i) write(data, n);
}

void Writer::writeHole(int64_t n) {
  if (n <= 0 || failed()) return;
  if (sequential() || n < kMinHole) {
    writeFill(0, n);
    return;
  }
  // What is buffered goes out; the length waits for the end.
  const bool ok = writeOut(buf_.data(), wlen_);
  wlen_ = 0;
  if (!ok) return;
  wpos_ += n;
  holeAtEnd_ = true;
}

void Writer::writeFill(uint8_t b, int64_t n) {
  while (n > 0 && !failed()) {
    auto room = space();
    size_t take = static_cast<size_t>(std::min<int64_t>(n, static_cast<int64_t>(room.size())));
    std::memset(room.data(), b, take);
    commit(take);
    n -= static_cast<int64_t>(take);
  }
}

// Writes `n` bytes at the write position; a short write is retried, and a
// write that makes no progress is an error.
bool Writer::writeOut(const uint8_t* data, size_t n) {
  if (!placed_) {
    int64_t at = 0;
    if (!place_ || !place_(at)) {
      fail(ECANCELED);
      return false;
    }
    wpos_ += at;
    placed_ = true;
  }
  size_t done = 0;
  while (done < n) {
    ssize_t r = fileops::writeAt(fd(), data + done, n - done, sequential() ? -1 : wpos_ + static_cast<int64_t>(done));
    if (r <= 0) {
      fail(r < 0 ? errno : EIO);
      return false;
    }
    done += static_cast<size_t>(r);
  }
  wpos_ += static_cast<int64_t>(n);
  if (n > 0) holeAtEnd_ = false;
  return true;
}

bool Writer::flush() {
  bool ok = !failed() && writeOut(buf_.data(), wlen_);
  wlen_ = 0;  // after a failure, what was buffered is dropped with every later write
  if (ok && holeAtEnd_) {
    // The file ends in a hole that no write has reached: its length says so.
    if (!fileops::setLength(fd(), wpos_)) {
      fail(errno);
      return false;
    }
    holeAtEnd_ = false;
  }
  return ok;
}

bool Writer::sync() {
  if (!flush()) return false;
  if (!fileops::syncFile(fd())) {
    fail(errno);
    return false;
  }
  return true;
}

bool Writer::close() {
  bool ok = flush();
  if (!file_.close() && ok) {
    fail(errno);
    ok = false;
  }
  return ok;
}

}  // namespace bytewarp
