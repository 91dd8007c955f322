#include "platform/copy_bytes.h"

#include <algorithm>
#include <cerrno>

#include "platform/file_ops.h"

namespace bytewarp {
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

int64_t copyBytes(Reader& in, Writer& out, int64_t n) {
  int64_t copied = 0;
  bool kernel = in.options().kernelCopy && out.options().kernelCopy && !in.sequential() && !out.sequential();
  while (copied < n && !out.failed()) {
    // A hole is passed on as a hole.
    if (const int64_t hole = in.holeAhead(); hole > 0) {
      const int64_t take = std::min(hole, n - copied);
      out.writeHole(take);
      in.skipHole(take);
      copied += take;
      continue;
    }
    // What the input has buffered goes first, through the buffer below.
    if (kernel && in.unbuffered() && std::min(n - copied, in.dataAhead()) >= kKernelCopyMin) {
      // The kernel writes at the output's offset: what is buffered goes first.
      if (out.buffered() && !out.flush()) break;
      // Pieces of 64 MiB keep the progress moving on a slow disk.
      size_t want = static_cast<size_t>(std::min({n - copied, in.dataAhead(), int64_t{64} << 20}));
      ssize_t r = fileops::copyRange(in.fd(), in.fileOffset(), out.fd(), out.written(), want);
      if (r > 0) {
        out.movedOn(r);
        copied += r;
        in.passedBy(r);
      } else if (r == 0) {
        in.endFound();
        return copied;
      } else if (int err = errno; kernelRefuses(err)) {
        kernel = false;
      } else if (outputSide(err)) {
        out.fail(err);
        return copied;
      } else {
        in.failRead(err);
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
