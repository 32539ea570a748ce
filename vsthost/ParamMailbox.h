#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

namespace Velk {

// The newest value of one plug-in parameter that the engine has not taken yet. Whoever touches the
// parameter (the exchange thread inside the effect's process call, or the main thread from the
// editor) publishes; the exchange thread takes. One atomic 64-bit word holding the value's bits, so
// neither side allocates or waits; a newer publish simply replaces an untaken value.
class ParamMailbox {
public:
  ParamMailbox() { static_assert(std::atomic<std::uint64_t>::is_always_lock_free); }

  // Any thread: makes `value` the pending value.
  void publish(float value) {
    const double wide = value;
    std::uint64_t bits;
    std::memcpy(&bits, &wide, sizeof bits);
    _word.store(bits, std::memory_order_release);
  }

  // Exchange thread: takes the pending value, leaving the mailbox empty. False when none was there.
  bool take(double& value) {
    const std::uint64_t bits = _word.exchange(kEmpty, std::memory_order_acq_rel);
    if (bits == kEmpty)
      return false;
    std::memcpy(&value, &bits, sizeof value);
    return true;
  }

  bool isEmpty() const { return _word.load(std::memory_order_acquire) == kEmpty; }

  // A signalling NaN with a payload in its low bits: widening a float, NaN or not, always leaves
  // the low 29 bits of the double clear, so no published value has this pattern.
  static constexpr std::uint64_t kEmpty = 0x7FF0000000000001ull;

private:
  // Written by publish (any thread) and take (exchange thread), atomically.
  std::atomic<std::uint64_t> _word{kEmpty};
};

}  // namespace Velk
