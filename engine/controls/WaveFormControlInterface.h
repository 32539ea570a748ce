#pragma once
// What the engine object asks of the waveform control node: it serves the panel's waveform requests
// that arrive on pipe 3 (and sends the waveform data back on the same pipe itself).
//
// Threads: engine thread.

#include "common/state/RefCounted.h"

class WaveFormControlInterface : public virtual ilx::refcounted {
public:
  /// One waveform request from the panel, in arrival order.
  virtual void processMessage(const char* data, int size) = 0;
};
