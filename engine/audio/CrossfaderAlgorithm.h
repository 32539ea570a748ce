#pragma once
// What every crossfader algorithm offers the Crossfader: a sample-rate reset, the two side levels,
// the inverted option and the block processing of two stereo sides into one stereo pair.
//
// Threads: an algorithm is touched only by the thread that runs Crossfader::process (the audio
// thread), apart from its construction.

#include <utility>

/// A non-interleaved stereo pair of block buffers.
template <typename Sample>
struct StereoPair {
  Sample* left;
  Sample* right;

  /// Channel 0 (left) or 1 (right).
  Sample* operator[](int channel) const { return channel == 0 ? left : right; }
};
using StereoInput = StereoPair<const double>;
using StereoOutput = StereoPair<double>;

class CrossfaderAlgorithm {
public:
  virtual ~CrossfaderAlgorithm() = default;

  /// Resets coefficients and states for a new rate (blockSize is informative only).
  virtual void setSampleRate(double sampleRate, int blockSize) = 0;
  /// Sets the levels of side A and side B (0 to 1); immediate skips the glide.
  virtual void setPositions(double a, double b, bool immediate) = 0;
  /// Requests the inverted option; it comes into force at the next setPositions.
  virtual void setInverted(bool inverted) = 0;
  /// Writes count frames of the blend of inA and inB into out (which may not alias the inputs).
  /// beatPhase (0 to 1) and beatRate (beats per frame) locate the beat of the lead deck.
  virtual void process(StereoInput inA, StereoInput inB, StereoOutput out, int count, double beatPhase, double beatRate,
                       bool tripletMode) = 0;
};

/// An algorithm whose inverted option swaps the roles of the two sides. The option is held twice:
/// as requested by setInverted and as in force, which setPositions takes over, so that a swap
/// always arrives together with levels that match it.
class InvertibleCrossfaderAlgorithm : public CrossfaderAlgorithm {
public:
  void setInverted(bool inverted) final { _invertedRequest = inverted; }

protected:
  /// In setPositions: puts the requested option in force and gives each role its level.
  void _takeInverted(double& a, double& b) {
    _inverted = _invertedRequest;
    if (_inverted)
      std::swap(a, b);
  }
  /// In process: gives each role its side.
  void _orderSides(StereoInput& a, StereoInput& b) const {
    if (_inverted)
      std::swap(a, b);
  }
  /// In setSampleRate.
  void _clearInverted() { _invertedRequest = _inverted = false; }

private:
  bool _invertedRequest = false;
  bool _inverted = false;
};
