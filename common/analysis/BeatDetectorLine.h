#pragma once
// One frequency band of the beat detection: its filter's energy per analysis block goes into a
// ring of three thirds; an onset is a middle third that rises above the envelope and the oldest
// third. The detector combines the three bands' onsets.
//
// Threads: the analysing thread only.

#include <cstdint>
#include <memory>
#include <vector>

class BandPassFilter;
class Filter;

class BeatDetectorLine {
public:
  struct Thresholds {
    double peakFactor, riseFactor, floor;
  };
  /// A low-pass (high = 0) or high-pass (low = 0) filter of order, or a band-pass when both are set.
  BeatDetectorLine(double sampleRate, int32_t blockSize, double low, double high, int order, Thresholds thresholds);
  ~BeatDetectorLine();

  /// One block: true with the onset's position and strength when the band found one.
  bool process(const float* left, const float* right, int32_t* position, double* strength);

private:
  static constexpr int kHistory = 4;  // N: blocks per third

  double _entry(int32_t index) const { return _ring[index % (3 * kHistory)]; }

  std::unique_ptr<Filter> _filter;
  std::unique_ptr<BandPassFilter> _bandPass;
  int32_t _blockSize;
  Thresholds _thresholds;
  double _decay;
  std::vector<double> _ring;
  int32_t _ringPosition = 0;
  double _envelope = 0.0;
  int32_t _framesSeen = 0;
};
