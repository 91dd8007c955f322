// The copy of bytes from a reader to a writer unchanged: by the kernel
// (copy_file_range) between two files where it may, through the buffers
// otherwise, holes passed on as holes.
#pragma once

#include <cstdint>

#include "platform/reader.h"
#include "platform/writer.h"

namespace bytewarp {

// Copies up to `n` bytes from `in` to `out`; returns the number copied.
// Fewer than `n` only when `in` ends or fails (its flags then tell which),
// or `out` fails.
int64_t copyBytes(Reader& in, Writer& out, int64_t n);

}  // namespace bytewarp
