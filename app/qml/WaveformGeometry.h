#pragma once
// How many frames of a track the scrolling waveform shows: its seconds of playing time at the
// track's rate, times the zoom that follows the deck's speed, and never fewer than 1000 frames, so
// that a track without a rate still spreads over the strip. A span a skin's extreme seconds or zoom
// make infinite or NaN stays finite: at most far more frames than the longest track (INT_MAX) has.

#include <algorithm>

namespace WaveformGeometry {

inline double framesOnScreen(double sampleRate, double secondsToDisplay, double zoom) {
  constexpr double kFewest = 1000.0;
  constexpr double kMost = 1e12;
  const double span = sampleRate * secondsToDisplay * zoom;
  if (!(span >= kFewest))
    return kFewest;
  return std::min(span, kMost);
}

}  // namespace WaveformGeometry
