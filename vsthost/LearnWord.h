#pragma once

#include <atomic>
#include <cstdint>

namespace Velk {

// The learn request of the engine and its answer, in one atomic word so that the three fields
// always change together: the mode the engine asked for (0 none, 1 button, 2 knob), whether a
// parameter was touched (or the prompt cancelled) while a mode was set, and which parameter (-1 =
// cancelled). The name of a learned parameter comes from the plug-in's fixed parameter table.
//
// Threads: the exchange thread (engine requests and answers) and whichever thread touches a
// parameter or cancels (exchange or main) change it with compare-and-swap; any thread reads it.
class LearnWord {
public:
  struct State {
    std::int32_t mode = 0;
    bool learned = false;
    std::int32_t index = -1;
  };

  State load() const { return unpack(_word.load(std::memory_order_acquire)); }
  void store(State state) { _word.store(pack(state), std::memory_order_release); }

  // Replaces `expected` by `desired` when nothing changed it meanwhile; else refreshes `expected`.
  bool compareExchange(State& expected, State desired) {
    std::uint64_t old = pack(expected);
    if (_word.compare_exchange_strong(old, pack(desired), std::memory_order_acq_rel))
      return true;
    expected = unpack(old);
    return false;
  }

private:
  static std::uint64_t pack(State state) {
    return std::uint64_t(std::uint32_t(state.index)) | (std::uint64_t(std::uint32_t(state.mode) & 0xFF) << 32) |
           (std::uint64_t(state.learned ? 1 : 0) << 40);
  }
  static State unpack(std::uint64_t word) {
    State state;
    state.index = std::int32_t(std::uint32_t(word & 0xFFFFFFFFu));
    state.mode = std::int32_t((word >> 32) & 0xFF);
    state.learned = ((word >> 40) & 1) != 0;
    return state;
  }

  std::atomic<std::uint64_t> _word{pack(State{})};
};

}  // namespace Velk
