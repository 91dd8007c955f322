#include "platform/cpu.h"

#include <atomic>

namespace bytewarp::cpu {
namespace {

unsigned detect() {
  unsigned found = 0;
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();  // this may run before the library's own constructors
  if (__builtin_cpu_supports("sse2")) found |= kSse2;
  if (__builtin_cpu_supports("ssse3")) found |= kSsse3;
  if (__builtin_cpu_supports("avx2")) found |= kAvx2;
  if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi2")) found |= kAvx512;
#endif
  return found;
}

unsigned detected() {
  static const unsigned found = detect();
  return found;
}

// Threads of an edit read it while they run; tests change it between runs.
std::atomic<unsigned> allowedMask{kAll};

}  // namespace

bool has(Feature f) { return (detected() & allowedMask.load(std::memory_order_relaxed) & f) != 0; }

unsigned allowOnly(unsigned allowed) { return allowedMask.exchange(allowed, std::memory_order_relaxed); }

}  // namespace bytewarp::cpu
