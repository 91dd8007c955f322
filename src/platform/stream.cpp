#include "platform/stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_ops.h"
#include "platform/progress.h"

namespace bytewarp {

Stream::Stream(int fd, StreamOptions options, bool ownsFd)
    : fd_(fd), ownsFd_(ownsFd), options_(options), buf_(std::max<size_t>(options.blockSize, 1)) {
  struct stat st {};
  sequential_ = options.sequential || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode);
}

Stream::~Stream() {
  if (fd_ >= 0 && ownsFd_) fileops::closeFile(fd_);
}

// The read found no more bytes: the end, or an error where the file holds
// fewer bytes than it was known to hold.
void Stream::endOfInput() {
  eof_ = true;
  if (rfile_ >= expected_ || failed_) return;
  // A file that tells more than it holds ends where it ends; only one that
  // really got shorter while it was read is an error.
  struct stat st {};
  if (!fileops::statFile(fd_, st)) fail(fileops::lastError());
  else if (st.st_size < expected_ + origin_) fail(EIO);
}

void Stream::fail(int err) {
  failed_ = true;
  error_ = err ? err : EIO;
  // What the input has buffered may still be handed out; no more is read.
  if (halts_) halts_->halted_ = true;
}

bool Stream::refill() {
  rpos_ = rend_ = 0;
  if (halted_) eof_ = true;
  if (eof_ || failed_) return false;
  ssize_t r = fileops::readAt(fd_, buf_.data(), buf_.size(), sequential_ ? -1 : origin_ + rfile_);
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
  rfile_ = pos;
  eof_ = halted_;
  return true;
}

bool Stream::skip(int64_t n) {
  int64_t here = tell();
  if (n > std::numeric_limits<int64_t>::max() - here) n = std::numeric_limits<int64_t>::max() - here;
  return seekTo(here + n);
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
  return true;
}

bool Stream::flush() {
  bool ok = !failed_ && writeOut(buf_.data(), wlen_);
  wlen_ = 0;  // after a failure, what was buffered is dropped with every later write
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
  // What the input has buffered goes first.
  if (in.rpos_ < in.rend_) {
    size_t take = static_cast<size_t>(std::min<int64_t>(n, static_cast<int64_t>(in.rend_ - in.rpos_)));
    out.write(in.buf_.data() + in.rpos_, take);
    in.rpos_ += take;
    copied += static_cast<int64_t>(take);
  }
  bool kernel = in.options_.kernelCopy && out.options_.kernelCopy && !in.sequential_ && !out.sequential_;
  if (kernel && n - copied >= kKernelCopyMin && !in.eof_ && !in.failed_ && !out.failed_) {
    if (!out.flush()) kernel = false;
    while (kernel && copied < n) {
      // Pieces of 64 MiB keep the progress moving on a slow disk.
      size_t want = static_cast<size_t>(std::min<int64_t>(n - copied, int64_t{64} << 20));
      ssize_t r = fileops::copyRange(in.fd_, in.origin_ + in.rfile_, out.fd_, out.wpos_, want);
      if (r > 0) {
        in.rfile_ += r;
        out.wpos_ += r;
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
    }
  }
  while (copied < n && !out.failed_) {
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
