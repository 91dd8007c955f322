// Keeping the chosen bytes of a window of 64, in order: the engines that
// drop bytes here and there (blanks that become one tab) mark what stays in
// a mask and move it with shuffles, eight bytes at a time, where the
// processor has SSSE3 (chosen by platform/cpu.h), byte by byte otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bytewarp {

// Stores the bytes of src[0..64) whose bit is set in `keep`, in order, at
// dst, those whose bit is set in `marks` as `mark`, and returns how many.
// It may store up to 8 bytes past them: dst needs room for kCompactRoom
// bytes.
using CompactBytes = size_t (*)(const uint8_t* src, uint64_t keep, uint64_t marks, uint8_t mark, uint8_t* dst);
inline constexpr size_t kCompactRoom = 72;

// The way for this processor.
CompactBytes compactBytes();

}  // namespace bytewarp
