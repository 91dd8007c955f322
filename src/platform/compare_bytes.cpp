/*
 * Compares two stretches of files piece by piece. Each side is read into a buffer of at most 1
 * MiB, with short reads carried on until the piece is full. The first piece that differs ends the
 * comparison.
 */
#include "platform/compare_bytes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/file_ops.h"

namespace bytewarp {
namespace {

// Reads exactly `n` bytes at `pos`; a file that ends first is an error.
bool readFully(int fd, uint8_t* buf, size_t n, int64_t pos, int& err) {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = fileops::readAt(fd, buf + got, n - got, pos + static_cast<int64_t>(got));
    if (r < 0) {
      err = fileops::lastError();
      return false;
    }
    // A read of 0 means the file ended before `n` bytes. That is reported as EIO.
    if (r == 0) {
      err = EIO;
      return false;
    }
    got += static_cast<size_t>(r);
  }
  return true;
}

}  // namespace

bool sameBytes(int fdA, int64_t posA, int fdB, int64_t posB, int64_t length, bool& same, int& err) {
  constexpr size_t kChunk = 1 << 20;
  // Each buffer holds min(length, 1 MiB). A length of 0 leaves them empty, skips the loop and
  // answers `same`.
  std::vector<uint8_t> a(static_cast<size_t>(std::min<int64_t>(length, kChunk))), b(a.size());
  same = true;
  for (int64_t done = 0; done < length;) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(length - done, kChunk));
    if (!readFully(fdA, a.data(), n, posA + done, err) || !readFully(fdB, b.data(), n, posB + done, err)) return false;
    if (std::memcmp(a.data(), b.data(), n) != 0) {
      same = false;
      return true;
    }
    done += static_cast<int64_t>(n);
  }
  return true;
}

}  // namespace bytewarp
