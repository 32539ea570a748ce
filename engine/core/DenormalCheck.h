#pragma once
// The check for denormalised floating-point operations that real-time code runs after its processing
// steps. x86_64 does its float work in SSE, so the sticky denormal flag is the DE bit of the calling
// thread's MXCSR: reading it and clearing every pending exception flag makes each check report only
// what happened since the previous one on that thread. The audio thread may not do I/O, so a site
// that fires only counts itself in RealTimeAssertTable::denormals(); the Device's engine-thread idle
// writes each site that fired once. The audio is never changed.

#include <xmmintrin.h>

#include "common/assert/RealTimeAssert.h"

namespace Velk {

/// The text the Device's idle writes after a site that fired.
constexpr const char* kDenormalMessage = "A denormalized operation has occurred";

/// Whether an operation since the last check on this thread had a denormalised operand; clears the
/// thread's floating-point exception flags. No allocation, no lock, no system call.
inline bool checkDenormalFlag() noexcept {
  constexpr unsigned kDenormalFlag = 0x0002;    // MXCSR DE
  constexpr unsigned kExceptionFlags = 0x003F;  // MXCSR IE DE ZE OE UE PE
  const unsigned status = _mm_getcsr();
  // Writing MXCSR stalls the pipeline, and per-frame code checks often: the flags are cleared only
  // when there is something to report.
  if ((status & kDenormalFlag) == 0)
    return false;
  _mm_setcsr(status & ~kExceptionFlags);
  return true;
}

}  // namespace Velk

#define VELK_DENORMAL_CHECK()                                                               \
  do {                                                                                      \
    if (::Velk::checkDenormalFlag()) {                                                      \
      static constexpr ::Velk::AssertSite velkDenormalSite{"denormal", __FILE__, __LINE__}; \
      ::Velk::RealTimeAssertTable::denormals().fail(velkDenormalSite);                      \
    }                                                                                       \
  } while (0)
