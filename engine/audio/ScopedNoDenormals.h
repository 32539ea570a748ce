#pragma once
// Has the processor flush denormal results and operands to zero for one scope of audio
// processing, so that filters and envelopes decaying in silence cost no more than loud signal.
// Only the two mode bits change and come back; exception flags raised inside stay for the drive's
// denormal check.

#include <pmmintrin.h>

class ScopedNoDenormals {
public:
  ScopedNoDenormals() : _modes(_mm_getcsr() & kModes) { _mm_setcsr(_mm_getcsr() | kModes); }
  ~ScopedNoDenormals() { _mm_setcsr((_mm_getcsr() & ~kModes) | _modes); }
  ScopedNoDenormals(const ScopedNoDenormals&) = delete;
  ScopedNoDenormals& operator=(const ScopedNoDenormals&) = delete;

private:
  static constexpr unsigned kModes = 0x8040;  // MXCSR flush-to-zero and denormals-are-zero
  const unsigned _modes;
};
