// The fault seam behind the file calls, for the files of this folder only:
// every call asks `injected` first, and records the errno of a failure, so
// that a test can make the n-th call of a kind fail (see ArmedFaults).
#pragma once

#include <cerrno>

#include "platform/file_ops.h"

namespace bytewarp::fileops {

// The errno of this thread's last failed call.
extern thread_local int lastErrno;

// True when this call has to fail; errno is then set.
bool injected(Call call);

template <typename T>
T record(T result, T failure) {
  if (result == failure) lastErrno = errno;
  return result;
}

bool recordOk(int rc);

}  // namespace bytewarp::fileops
