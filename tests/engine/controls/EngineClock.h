#pragma once
// Runs the engine timer by hand: audio blocks move the engine time, then one engine tick hands it to
// the receivers. Blocks stay at or below the timer's longest audio step, so the time never moves over
// to the timer's own Qt clock.

#include "engine/core/VelkTimer.h"

/// Moves the engine time on by seconds in blocks of at most 1/16 s, then runs one engine tick.
inline void advanceEngineTime(VelkTimer& timer, double seconds) {
  constexpr double kBlock = 0.0625;
  while (seconds > kBlock) {
    timer.audioTick(kBlock);
    seconds -= kBlock;
  }
  if (seconds > 0.0)
    timer.audioTick(seconds);
  timer.tick();
}
