// Whether two stretches of files hold the same bytes, read until the first
// difference.
#pragma once

#include <cstdint>

namespace bytewarp {

// Compares `length` bytes of `fdA` from `posA` with those of `fdB` from
// `posB`. False with `err` set where a read fails or a file ends short
// (EIO); otherwise true, with `same` telling the answer.
bool sameBytes(int fdA, int64_t posA, int fdB, int64_t posB, int64_t length, bool& same, int& err);

}  // namespace bytewarp
