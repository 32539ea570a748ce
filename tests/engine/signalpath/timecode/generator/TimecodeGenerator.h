#pragma once
// A timecode encoder for tests: the stereo control signal of a timecode record in any of the nine
// generations, built from the decoder's own generation table and trellis codes. Frame f (frameLength
// nominal samples from f·frameLength on) carries position f. Each frame holds the quadrature speed
// carrier (left cos, right sin), and per data carrier a tone whose left/right phase difference (and
// for some generations level ratio) is the frame's symbol; the pilot carrier also swells and fades
// once per frame, which marks the frame timing.

#include <vector>

#include "engine/signalpath/timecode/TimecodeGeneration.h"
#include "engine/signalpath/timecode/TrellisCode.h"

class TimecodeGenerator {
public:
  static constexpr double kNominalRate = 44100.0;
  static constexpr double kSpeedAmplitude = 0.35;
  /// The data carriers' amplitude unless set: well below the speed carrier.
  static constexpr double kQuietDataAmplitude = 0.02;

  explicit TimecodeGenerator(int generation);

  int frameLength() const { return _generation.frameLength; }
  /// Writes every word with the wrong parity bit (generations with parity), as a damaged record would.
  void breakParity(bool broken) {
    _brokenParity = broken;
    _preparedFrame = -1;
  }
  /// Amplitude of each data carrier (the pilot's at rest) in each channel; the speed carrier's is
  /// kSpeedAmplitude.
  void setDataAmplitude(double amplitude) {
    _dataAmplitude = amplitude;
    _preparedFrame = -1;
  }
  /// The signal at a record position in nominal samples; silence before position 0.
  void sampleAt(double position, float* left, float* right);
  /// Renders frames pairs from a record position (nominal samples), advancing speed nominal samples
  /// per nominal sample at the output sample rate; returns the position after the last pair.
  double render(float* left, float* right, int frames, double position, double speed, double sampleRate);
  /// The raw trellis input word of a position (before the decoder's bit post-processing).
  unsigned rawWord(unsigned position) const;
  /// The symbols of a position's frame, in the order the detector forms them.
  void symbols(unsigned position, std::vector<double>& symbolsI, std::vector<double>& symbolsQ) const;

private:
  struct Carrier {
    double bin;
    double leftAmplitude, rightAmplitude;
    double leftPhase, rightPhase;
    bool pilot;
  };

  void _prepareFrame(long frame);

  const TimecodeGeneration& _generation;
  TrellisCode _code;
  bool _levels;
  bool _brokenParity = false;
  double _dataAmplitude = kQuietDataAmplitude;
  long _preparedFrame = -1;
  std::vector<Carrier> _carriers;
};
