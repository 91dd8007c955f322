// How far a run has got, for whoever shows it. Streams report the bytes
// they have read, once per block, never per byte; nothing here prints.
#pragma once

#include <cstdint>

namespace bytewarp {

class Progress {
 public:
  virtual ~Progress() = default;
  // `done` bytes of the input have been read.
  virtual void advance(int64_t done) = 0;
};

}  // namespace bytewarp
