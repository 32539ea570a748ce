#pragma once
// Samples that are not finite numbers (NaN, infinities) do not belong in a deck's audio: one of
// them in a filter's or a delay line's state keeps that state broken for good. The places where
// audio enters a deck's chain and every effect's output replace them, and count what they replaced
// so that the engine thread can report it.

#include <atomic>
#include <cmath>
#include <cstdint>

namespace Velk {

/// Replaces every sample of count that is not a finite number by replacement[i] (0 without one);
/// returns how many it replaced. No allocation, no lock.
inline int replaceNonFinite(double* samples, int count, const double* replacement = nullptr) noexcept {
  int replaced = 0;
  for (int i = 0; i < count; ++i)
    if (!std::isfinite(samples[i])) {
      samples[i] = replacement && std::isfinite(replacement[i]) ? replacement[i] : 0.0;
      ++replaced;
    }
  return replaced;
}

/// A tally of replaced samples: added to by the audio thread, read by the engine thread (relaxed:
/// a count on its own).
class NonFiniteCount {
public:
  void add(int replaced) noexcept {
    if (replaced > 0)
      _count.fetch_add(uint64_t(replaced), std::memory_order_relaxed);
  }
  uint64_t total() const noexcept { return _count.load(std::memory_order_relaxed); }

private:
  std::atomic<uint64_t> _count{0};
};

}  // namespace Velk
