#include "platform/hole_map.h"

#include <limits>

#include "platform/file_ops.h"

namespace bytewarp {

// Asks the file system for the first hole at or after `pos` and where it
// ends. Where it cannot tell, or nothing follows, no hole is known from `pos` on.
void HoleMap::map(int64_t pos) {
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

int64_t HoleMap::dataFrom(int64_t pos) const {
  const int64_t data = on_ ? fileops::nextData(fd_, pos) : pos;
  return data > pos ? data : pos;
}

int64_t HoleMap::holeBefore(int64_t end, int64_t floor) const {
  if (!on_ || end <= floor) return end;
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

}  // namespace bytewarp
