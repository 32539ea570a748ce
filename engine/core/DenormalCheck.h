#pragma once
// The audio thread's denormal report: each check site reads and clears the processor's floating-point
// exception flags and, when a denormalized operand was met since the previous check, counts itself in
// RealTimeAssertTable::denormals(). Nothing is printed here (the audio thread may not do I/O) and the
// audio is not touched; the Device's engine-thread idle writes each site that fired once.

#include <xmmintrin.h>

#include "engine/core/RealTimeAssert.h"

namespace Velk {
/// MXCSR: the denormal-operand flag and all six exception flags.
constexpr unsigned kDenormalOperandFlag = 0x0002;
constexpr unsigned kFloatExceptionFlags = 0x003F;
/// The text the Device's idle writes after a site that fired.
constexpr const char* kDenormalMessage = "A denormalized operation has occurred";
}  // namespace Velk

#define VELK_DENORMAL_CHECK()                                                               \
  do {                                                                                      \
    const unsigned velkStatus = _mm_getcsr();                                               \
    _mm_setcsr(velkStatus & ~::Velk::kFloatExceptionFlags);                                 \
    if (velkStatus & ::Velk::kDenormalOperandFlag) {                                        \
      static constexpr ::Velk::AssertSite velkDenormalSite{"denormal", __FILE__, __LINE__}; \
      ::Velk::RealTimeAssertTable::denormals().fail(velkDenormalSite);                      \
    }                                                                                       \
  } while (0)
