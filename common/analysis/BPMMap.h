#pragma once
// The tempo histogram of the beat detection: one bin per whole BPM between the limits, filled from
// the distances between onsets (a value is split between its two neighbouring bins); the peak is
// refined by a parabola and doubled when the double tempo holds more than half its weight.
//
// Threads: the analysing thread only.

#include <vector>

class BPMMap {
public:
  /// Limits in BPM; a high limit below the low one gives the defaults 60 and 250.
  BPMMap(int low, int high);

  int low() const { return _low; }
  int high() const { return _high; }
  /// Adds weight at bpm (nothing outside [low, high)).
  void add(double bpm, double weight);
  /// The tempo with the most weight (low when nothing was added).
  double peak() const;
  double bin(int bpm) const { return _bins[bpm - _low]; }

private:
  int _low, _high;
  std::vector<double> _bins;  // bin i stands for low + i BPM
};
