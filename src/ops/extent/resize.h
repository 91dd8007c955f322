// Setting the length of the input file in place.
#pragma once

#include <cstdint>

namespace bytewarp {

// Cuts or extends (with zero bytes) the file `fd` to `target` bytes.
// A negative target is refused with EINVAL. On success `newLength` is the
// file's length afterwards; on failure `err` holds the error.
bool changeFileSize(int fd, int64_t target, int64_t& newLength, int& err);

}  // namespace bytewarp
