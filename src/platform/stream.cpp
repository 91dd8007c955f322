#include "platform/stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/checked_math.h"
#include "platform/file_ops.h"
#include "platform/progress.h"

namespace bytewarp {

Stream::Stream(int fd, StreamOptions options, bool ownsFd)
    : fd_(fd), ownsFd_(ownsFd), options_(options), buf_(std::max<size_t>(options.blockSize, 1)) {
  struct stat st {};
  sequential_ = options.sequential || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode);
  mapsHoles_ = options.holes && !sequential_;
}

Stream::~Stream() {
  if (fd_ >= 0 && ownsFd_) fileops::closeFile(fd_);
}

// The read found no more bytes: the end, or an error where the file holds
// fewer bytes than it was known to hold.
void Stream::endOfInput() {
  eof_ = true;
  if (failed_) return;
  struct stat st {};
  if (rfile_ < expected_) {
    // A file that tells more than it holds ends where it ends; only one that
    // really got shorter while it was read is an error.
    if (!fileops::statFile(fd_, st)) fail(fileops::lastError());
    else if (st.st_size < expected_ + origin_) fail(EIO);
    return;
  }
  // Holes are passed as far as the length the file had when they were
  // looked up: a file cut since then ends before what was passed.
  if (holesPassed_ > 0 && fileops::statFile(fd_, st) && st.st_size < holesPassed_ + origin_) fail(EIO);
}

void Stream::fail(int err) {
  failed_ = true;
  error_ = err ? err : EIO;
  // What the input has buffered may still be handed out; no more is read.
  if (halts_) halts_->halted_ = true;
}

// Asks the file system for the first hole at or after `pos` and where it
// ends. Where it cannot tell, or nothing follows, no hole is known from `pos` on.
void Stream::mapHoles(int64_t pos) {
  constexpr int64_t kNone = std::numeric_limits<int64_t>::max();
  mapFrom_ = pos;
  holeFrom_ = holeTo_ = kNone;
  const int64_t hole = fileops::nextHole(fd_, pos);
  if (hole < 0) return;
  const int64_t data = fileops::nextData(fd_, hole);
  // No data after the hole, or the end of the file: the map holds up to there.
  holeFrom_ = hole;
  holeTo_ = data > hole ? data : hole;
}

int64_t Stream::holeAhead() {
  if (!mapsHoles_ || eof_ || failed_) return 0;
  const auto buffered = static_cast<int64_t>(rend_ - rpos_);
  if (buffered != 0 && !bufferedHole_) return 0;
  // Zeros of a hole already buffered run on into the rest of the hole.
  if (!holeMapHolds(rfile_)) mapHoles(rfile_);
  return buffered + (rfile_ >= holeFrom_ ? holeTo_ - rfile_ : 0);
}

void Stream::skipHole(int64_t n) {
  const auto buffered = static_cast<size_t>(std::min<int64_t>(n, static_cast<int64_t>(rend_ - rpos_)));
  rpos_ += buffered;
  rfile_ += n - static_cast<int64_t>(buffered);
  holesPassed_ = std::max(holesPassed_, rfile_);
  reportProgress();
}

int64_t Stream::dataAhead() {
  if (!mapsHoles_) return std::numeric_limits<int64_t>::max();
  if (!holeMapHolds(rfile_)) mapHoles(rfile_);
  return rfile_ < holeFrom_ ? holeFrom_ - rfile_ : 0;
}

int64_t Stream::dataFrom(int64_t pos) {
  const int64_t data = mapsHoles_ ? fileops::nextData(fd_, pos) : pos;
  return data > pos ? data : pos;
}

int64_t Stream::holeBefore(int64_t end, int64_t floor) {
  if (!mapsHoles_ || end <= floor) return end;
  const int64_t last = end - 1;
  auto inHole = [&](int64_t pos) { return fileops::nextData(fd_, pos) > last; };
  if (!inHole(last)) return end;
  // Whether a place from `floor` to `last` lies in the same hole only
  // changes once, at its start: found by halving.
  int64_t lo = floor, hi = last;
  while (lo < hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    if (inHole(mid)) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

bool Stream::refill() {
  rpos_ = rend_ = 0;
  if (halted_) eof_ = true;
  bufferedHole_ = false;
  if (eof_ || failed_) return false;
  if (rfile_ >= limit_) {
    eof_ = true;
    return false;
  }
  size_t want = static_cast<size_t>(std::min<int64_t>(limit_ - rfile_, static_cast<int64_t>(buf_.size())));
  if (mapsHoles_) {
    if (!holeMapHolds(rfile_)) mapHoles(rfile_);
    if (rfile_ >= holeFrom_) {
      // A hole reads as zeros without a read, for whoever does not skip it.
      rend_ = static_cast<size_t>(std::min<int64_t>(holeTo_ - rfile_, static_cast<int64_t>(want)));
      std::memset(buf_.data(), 0, rend_);
      bufferedHole_ = true;
      rfile_ += static_cast<int64_t>(rend_);
      holesPassed_ = std::max(holesPassed_, rfile_);
      reportProgress();
      return true;
    }
    want = static_cast<size_t>(std::min<int64_t>(holeFrom_ - rfile_, static_cast<int64_t>(want)));
  }
  ssize_t r = fileops::readAt(fd_, buf_.data(), want, sequential_ ? -1 : origin_ + rfile_);
  if (r < 0) {
    fail(errno);
    eof_ = true;  // a failed read ends the input as well
    return false;
  }
  if (r == 0) {
    endOfInput();
    return false;
  }
  rend_ = static_cast<size_t>(r);
  rfile_ += r;
  reportProgress();
  return true;
}

// Bytes read so far, forward and by readAt.
void Stream::reportProgress() {
  if (progress_) progress_->advance(rfile_ + readElsewhere_);
}

int64_t Stream::tell() const {
  return rfile_ - static_cast<int64_t>(rend_ - rpos_);
}

bool Stream::seekTo(int64_t pos) {
  if (pos < 0) return false;
  if (sequential_) {
    // Forward only, by reading: what is buffered first, then block by block.
    int64_t here = tell();
    if (pos < here) return false;
    eof_ = halted_;
    while (here < pos) {
      if (rpos_ == rend_ && !refill()) return true;
      size_t take = static_cast<size_t>(std::min<int64_t>(pos - here, static_cast<int64_t>(rend_ - rpos_)));
      rpos_ += take;
      here += static_cast<int64_t>(take);
    }
    return true;
  }
  rpos_ = rend_ = 0;
  bufferedHole_ = false;
  rfile_ = pos;
  eof_ = halted_;
  return true;
}

bool Stream::skip(int64_t n) {
  // Past the last place a file can have is past its end.
  return seekTo(checkedSum(tell(), n).value_or(std::numeric_limits<int64_t>::max()));
}

void Stream::drain() {
  while (!eof_ && !failed_) {
    rpos_ = rend_;
    refill();
  }
  rpos_ = rend_;
}

size_t Stream::readAt(int64_t pos, uint8_t* out, size_t n) {
  if (sequential_) {
    fail(ESPIPE);
    return 0;
  }
  size_t got = 0;
  while (got < n && !failed_) {
    ssize_t r = fileops::readAt(fd_, out + got, n - got, origin_ + pos + static_cast<int64_t>(got));
    if (r < 0) {
      fail(errno);
      break;
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  readElsewhere_ += static_cast<int64_t>(got);
  reportProgress();
  return got;
}

void Stream::writeSlow(const void* data, size_t n) {
  auto p = static_cast<const uint8_t*>(data);
  if (n >= kDirectWrite && n >= buf_.size() / 2) {
    if (flush() && !writeOut(p, n)) wlen_ = 0;
    return;
  }
  while (n > 0) {
    if (wlen_ == buf_.size()) flush();
    size_t take = std::min(n, buf_.size() - wlen_);
    std::memcpy(buf_.data() + wlen_, p, take);
    wlen_ += take;
    p += take;
    n -= take;
  }
}

void Stream::writeRepeated(const void* data, size_t n, int64_t times) {
  if (n == 0) return;  // any number of copies of nothing, at once
  for (int64_t i = 0; i < times && !failed_; ++i) write(data, n);
}

void Stream::writeHole(int64_t n) {
  if (n <= 0 || failed_) return;
  if (sequential_ || n < kMinHole) {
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

void Stream::writeFill(uint8_t b, int64_t n) {
  while (n > 0 && !failed_) {
    auto room = space();
    size_t take = static_cast<size_t>(std::min<int64_t>(n, static_cast<int64_t>(room.size())));
    std::memset(room.data(), b, take);
    commit(take);
    n -= static_cast<int64_t>(take);
  }
}

// Writes `n` bytes at the write position; a short write is retried, and a
// write that makes no progress is an error.
bool Stream::writeOut(const uint8_t* data, size_t n) {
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
    ssize_t r = fileops::writeAt(fd_, data + done, n - done, sequential_ ? -1 : wpos_ + static_cast<int64_t>(done));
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

bool Stream::flush() {
  bool ok = !failed_ && writeOut(buf_.data(), wlen_);
  wlen_ = 0;  // after a failure, what was buffered is dropped with every later write
  if (ok && holeAtEnd_) {
    // The file ends in a hole that no write has reached: its length says so.
    if (!fileops::setLength(fd_, wpos_)) {
      fail(errno);
      return false;
    }
    holeAtEnd_ = false;
  }
  return ok;
}

bool Stream::sync() {
  if (!flush()) return false;
  if (!fileops::syncFile(fd_)) {
    fail(errno);
    return false;
  }
  return true;
}

bool Stream::close() {
  bool ok = flush();
  int fd = fd_;
  fd_ = -1;
  if (ownsFd_ && !fileops::closeFile(fd) && ok) {
    fail(errno);
    ok = false;
  }
  return ok;
}

namespace {

// copy_file_range refuses some pairs of files (other filesystems, special
// files); those copies fall back to the buffers.
bool kernelRefuses(int err) {
  return err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == EBADF ||
         err == ETXTBSY || err == EPERM || err == EOVERFLOW;
}

bool outputSide(int err) { return err == ENOSPC || err == EDQUOT || err == EFBIG; }

// Below this a copy through the buffers costs less than the system calls of
// an in-kernel copy (which also writes out the output's buffer first).
constexpr int64_t kKernelCopyMin = 1 << 20;

}  // namespace

int64_t copyBytes(Stream& in, Stream& out, int64_t n) {
  int64_t copied = 0;
  bool kernel = in.options_.kernelCopy && out.options_.kernelCopy && !in.sequential_ && !out.sequential_;
  while (copied < n && !out.failed_) {
    // A hole is passed on as a hole.
    if (const int64_t hole = in.holeAhead(); hole > 0) {
      const int64_t take = std::min(hole, n - copied);
      out.writeHole(take);
      in.skipHole(take);
      copied += take;
      continue;
    }
    // What the input has buffered goes first, through the buffer below.
    if (kernel && in.rpos_ == in.rend_ && !in.eof_ && !in.failed_ && std::min(n - copied, in.dataAhead()) >= kKernelCopyMin) {
      // The kernel writes at the output's offset: what is buffered goes first.
      if (out.wlen_ != 0 && !out.flush()) break;
      // Pieces of 64 MiB keep the progress moving on a slow disk.
      size_t want = static_cast<size_t>(std::min({n - copied, in.dataAhead(), int64_t{64} << 20}));
      ssize_t r = fileops::copyRange(in.fd_, in.origin_ + in.rfile_, out.fd_, out.wpos_, want);
      if (r > 0) {
        in.rfile_ += r;
        out.wpos_ += r;
        out.holeAtEnd_ = false;
        copied += r;
        in.reportProgress();
      } else if (r == 0) {
        in.endOfInput();
        return copied;
      } else if (int err = errno; kernelRefuses(err)) {
        kernel = false;
      } else if (outputSide(err)) {
        out.fail(err);
        return copied;
      } else {
        in.fail(err);
        in.eof_ = true;
        return copied;
      }
      continue;
    }
    auto avail = in.peek();
    if (avail.empty()) break;
    size_t take = static_cast<size_t>(std::min<int64_t>(n - copied, static_cast<int64_t>(avail.size())));
    out.write(avail.data(), take);
    in.consume(take);
    copied += static_cast<int64_t>(take);
  }
  return copied;
}

}  // namespace bytewarp
