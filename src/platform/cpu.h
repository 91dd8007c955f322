// What the processor offers the vector paths, found once. Every choice
// between a vector path and a plain one asks here, at run time; `#if` only
// tells whether a path can be compiled at all. Tests narrow the features
// to try the plain paths on any processor.
#pragma once

namespace bytewarp::cpu {

enum Feature : unsigned {
  kSse2 = 1u << 0,
  kSsse3 = 1u << 1,
  kAvx2 = 1u << 2,
  // AVX-512 with its byte instructions: byte compares to masks (BW) and
  // byte compression (VBMI2).
  kAvx512 = 1u << 3,
};
inline constexpr unsigned kAll = ~0u;

// Whether the vector paths may use `f`: the processor has it, and no test
// has ruled it out. Cheap, but meant for once per call of an engine or per
// buffer, not per byte.
bool has(Feature f);

// For tests: the vector paths use only the features among `allowed` that
// the processor has (kAll: every one it has). Returns the mask before.
unsigned allowOnly(unsigned allowed);

}  // namespace bytewarp::cpu
