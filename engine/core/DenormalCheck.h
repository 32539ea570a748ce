#pragma once
// The check for denormalised floating-point operations that the real-time code runs after its
// processing steps. x86_64 does its float work in SSE, so the sticky denormal flag is the DE bit of
// the calling thread's MXCSR: reading it and clearing every pending exception flag makes each check
// report only what happened since the previous one on that thread.

#include <xmmintrin.h>

#include <cstdio>

namespace Velk {

/// Whether an operation since the last check on this thread had a denormalised operand; clears the
/// thread's floating-point exception flags. No allocation, no lock, no system call.
inline bool checkDenormalFlag() noexcept {
  constexpr unsigned kDenormalFlag = 0x0002;    // MXCSR DE
  constexpr unsigned kExceptionFlags = 0x003F;  // MXCSR IE DE ZE OE UE PE
  const unsigned status = _mm_getcsr();
  _mm_setcsr(status & ~kExceptionFlags);
  return (status & kDenormalFlag) != 0;
}

/// The check after a real-time step: a denormal is reported in the located form ("file(line) :
/// text") in debug builds only, since the audio thread must not write per block in a release build.
/// The audio is never changed.
inline void reportDenormals(const char* file, int line) noexcept {
  const bool denormal = checkDenormalFlag();
#ifndef NDEBUG
  if (denormal)
    std::fprintf(stderr, "%s(%d) : A denormalized operation has occurred\n", file, line);
#else
  (void)denormal;
  (void)file;
  (void)line;
#endif
}

}  // namespace Velk
