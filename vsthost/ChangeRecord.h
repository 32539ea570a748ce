#pragma once

#include <atomic>
#include <cstdint>

namespace Velk {

// One batch of parameter changes from the engine (two buttons, two knobs), handed from the exchange
// thread to the main thread, which applies it to the effect. Preallocated: `pending` says who owns
// the fields. The exchange thread fills them only while `pending` is false and then sets it
// (release); the main thread reads them only while it is true and clears it when done (release).
struct ChangeRecord {
  struct Button {
    std::int32_t index = -1;
    std::int32_t value = 0;  // the low byte counts
  };
  struct Knob {
    std::int32_t index = -1;
    double value = 0.0;
  };

  Button buttons[2];
  Knob knobs[2];
  std::atomic<bool> pending{false};
};

}  // namespace Velk
