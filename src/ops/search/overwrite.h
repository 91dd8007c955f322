// Writing a string over the bytes at an offset, in place of inserting it.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/copy_bytes.h"

namespace bytewarp {

struct Overwritten {
  int64_t bytes = 0;     // the bytes of the string written
  bool differs = false;  // the result is not the input: a byte covered differs, or the input grew
};

// Copies the first `offset` bytes, writes `repeat` copies of `str` over the
// bytes that follow (after the last byte where the input is shorter, so that
// it grows) and copies the rest. The unchanged stretches go through
// copyBytes, by the kernel where it may, holes kept.
Overwritten overwriteString(Reader& in, Writer& out, int64_t offset, std::string_view str, int64_t repeat);

}  // namespace bytewarp
