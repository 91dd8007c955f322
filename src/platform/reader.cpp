#include "platform/reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <sys/stat.h>

#include "platform/checked_math.h"
#include "platform/file_ops.h"
#include "platform/progress.h"

namespace bytewarp {

Reader::Reader(int fd, StreamOptions options, bool ownsFd)
    : file_(fd, ownsFd, usedInOrder(fd, options)),
      options_(options),
      buf_(std::max<size_t>(options.blockSize, 1)),
      holes_(fd, options.holes && !file_.sequential()) {}

// The read found no more bytes: the end, or an error where the file holds
// fewer bytes than it was known to hold.
void Reader::endOfInput() {
  eof_ = true;
  if (file_.failed()) return;
  struct stat st {};
  if (rfile_ < span_.expected) {
    // A file that tells more than it holds ends where it ends; only one that
    // really got shorter while it was read is an error.
    if (!fileops::statFile(fd(), st)) fail(fileops::lastError());
    else if (st.st_size < span_.expected + span_.origin) fail(EIO);
    return;
  }
  // Holes are passed as far as the length the file had when they were
  // looked up: a file cut since then ends before what was passed.
  if (holes_.passed() > 0 && fileops::statFile(fd(), st) && st.st_size < holes_.passed() + span_.origin) fail(EIO);
}

void Reader::failRead(int err) {
  fail(err);
  eof_ = true;  // a failed read ends the input as well
}

int64_t Reader::holeAhead() {
  if (!holes_.on() || eof_ || file_.failed()) return 0;
  const auto buffered = static_cast<int64_t>(rend_ - rpos_);
  if (buffered != 0 && !bufferedHole_) return 0;
  // Zeros of a hole already buffered run on into the rest of the hole.
  return buffered + holes_.holeAt(rfile_);
}

void Reader::skipHole(int64_t n) {
  const auto buffered = static_cast<size_t>(std::min<int64_t>(n, static_cast<int64_t>(rend_ - rpos_)));
  rpos_ += buffered;
  rfile_ += n - static_cast<int64_t>(buffered);
  holes_.passedTo(rfile_);
  reportProgress();
}

int64_t Reader::dataAhead() {
  if (!holes_.on()) return std::numeric_limits<int64_t>::max();
  return holes_.dataAt(rfile_);
}

bool Reader::refill() {
  rpos_ = rend_ = 0;
  if (halted_) eof_ = true;
  bufferedHole_ = false;
  if (eof_ || file_.failed()) return false;
  if (rfile_ >= span_.limit) {
    eof_ = true;
    return false;
  }
  size_t want = static_cast<size_t>(std::min<int64_t>(span_.limit - rfile_, static_cast<int64_t>(buf_.size())));
  if (holes_.on()) {
    if (holes_.inHole(rfile_)) {
      // A hole reads as zeros without a read, for whoever does not skip it.
      rend_ = static_cast<size_t>(std::min<int64_t>(holes_.holeAt(rfile_), static_cast<int64_t>(want)));
      std::memset(buf_.data(), 0, rend_);
      bufferedHole_ = true;
      rfile_ += static_cast<int64_t>(rend_);
      holes_.passedTo(rfile_);
      reportProgress();
      return true;
    }
    want = static_cast<size_t>(std::min<int64_t>(holes_.dataAt(rfile_), static_cast<int64_t>(want)));
  }
  ssize_t r = fileops::readAt(fd(), buf_.data(), want, sequential() ? -1 : span_.origin + rfile_);
  if (r < 0) {
    failRead(errno);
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
void Reader::reportProgress() {
  if (progress_) progress_->advance(rfile_ + readElsewhere_);
}

bool Reader::seekTo(int64_t pos) {
  if (pos < 0) return false;
  if (sequential()) {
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

bool Reader::skip(int64_t n) {
  // Past the last place a file can have is past its end.
  return seekTo(checkedSum(tell(), n).value_or(std::numeric_limits<int64_t>::max()));
}

void Reader::drain() {
  while (!eof_ && !file_.failed()) {
    rpos_ = rend_;
    refill();
  }
  rpos_ = rend_;
}

size_t Reader::readAt(int64_t pos, uint8_t* out, size_t n) {
  if (sequential()) {
    fail(ESPIPE);
    return 0;
  }
  size_t got = 0;
  while (got < n && !file_.failed()) {
    ssize_t r = fileops::readAt(fd(), out + got, n - got, span_.origin + pos + static_cast<int64_t>(got));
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

}  // namespace bytewarp
