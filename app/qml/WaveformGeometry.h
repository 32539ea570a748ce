#pragma once
// How many frames of a track the scrolling waveform shows: its seconds of playing time at the
// track's rate, times the zoom that follows the deck's speed, and never fewer than 1000 frames, so
// that a track without a rate still spreads over the strip.

#include <algorithm>

namespace WaveformGeometry {

inline double framesOnScreen(double sampleRate, double secondsToDisplay, double zoom) {
  return std::max(sampleRate * secondsToDisplay * zoom, 1000.0);
}

}  // namespace WaveformGeometry
