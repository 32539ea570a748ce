#pragma once
// The nine generations of the timecode signal: carrier frequencies, carrier lists, frame length,
// modulation, trellis, code word layout and thresholds, as the decoder configures its stages for them
// (and a test encoder builds its signal from them). Bins count in steps of 44100 Hz / 512 (generation
// 5: / 256), which is also one cycle per timecode frame.

#include <array>

struct TimecodeGeneration {
  static constexpr int kCount = 9;

  /// Samples by which the detector's input lags the tracker's.
  int delay;
  // Tracker: decimation stages, hop, median length, aligned interpolation, speed per bin, corner.
  int trackerStages;
  int trackerHop;
  int smoothing;
  bool aligned;
  double speedScale;
  double cornerHz;
  /// Bin of the pilot that marks the frame timing.
  int pilotBin;
  int carrierCount;
  /// Data carriers in stored order; the detector demodulates them from the last entry to the first.
  std::array<int, 11> carrierBins;
  /// Symbol decoder: constellation points and trellis kind.
  int points;
  int trellisKind;
  int tailSymbols;
  int codeBits;
  bool bitReverse;
  bool invert;
  bool deinterleave;
  bool parity;
  /// −1 leaves the detector's setting unchanged.
  int ratioAmplitude;
  int decimatorStages;
  /// Nominal samples per timecode frame.
  int frameLength;
  double strictThreshold;
  double looseThreshold;
  double speedLow;
  double speedHigh;
  int maxSpread;

  /// Generation 0..8 (the caller checks the range).
  static const TimecodeGeneration& get(int generation);
  /// The carrier frequency (Hz) of speed 1.0 at the 44100 Hz nominal rate.
  double speedCarrierHz() const;
};
