#include "platform/fault_seam.h"

#include <array>
#include <mutex>

namespace bytewarp::fileops {
namespace {

struct Fault {
  long remaining = 0;  // 0: not armed
  int err = 0;
  long hookIn = 0;  // 0: no hook
  std::function<void()> hook;
};

std::array<Fault, static_cast<size_t>(Call::kCount)> faults;
bool anyArmed = false;
std::recursive_mutex faultCount;  // a hook may make calls of its own

}  // namespace

// Edits in pieces make calls from several threads: each has its own last
// error, and an armed fault counts their calls one at a time.
thread_local int lastErrno = 0;

bool injected(Call call) {
  if (!anyArmed) return false;
  std::lock_guard lock(faultCount);
  Fault& f = faults[static_cast<size_t>(call)];
  if (f.hookIn != 0 && --f.hookIn == 0) f.hook();
  if (f.remaining == 0) return false;
  if (--f.remaining != 0) return false;
  errno = f.err;
  lastErrno = f.err;
  return true;
}

bool recordOk(int rc) {
  if (rc != 0) {
    lastErrno = errno;
    return false;
  }
  return true;
}

void ArmedFaults::failNth(Call call, int n, int err) {
  Fault& f = faults[static_cast<size_t>(call)];
  f.remaining = n;
  f.err = err;
  anyArmed = true;
}

void ArmedFaults::beforeNth(Call call, int n, std::function<void()> hook) {
  Fault& f = faults[static_cast<size_t>(call)];
  f.hookIn = n;
  f.hook = std::move(hook);
  anyArmed = true;
}

void ArmedFaults::disarm() {
  for (auto& f : faults) f = Fault{};
  anyArmed = false;
}

int lastError() { return lastErrno; }

}  // namespace bytewarp::fileops
