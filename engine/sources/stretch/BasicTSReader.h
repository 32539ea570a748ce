#pragma once
// The plain reader a stretching reader falls back to while its stretcher cannot be used (factors
// out of range, jumps, reverse play): it plays the track at its own speed, one source frame per
// output frame, and removes the drift from the ideal position (output position × factor) by a
// linear cross-fade of about 1000 frames once the drift exceeds 1000 frames. A jump of the caller
// does not move the source position, so the sound stays continuous and the cross-fade catches up.
//
// Threads: owned by one reader and called only on that reader's thread (the audio thread for the
// reads); no locks, no allocation.

#include <cstdint>
#include <memory>

class DirectAccessSource;

class BasicTSReader {
public:
  /// Drift (frames) above which a cross-fade to the ideal position starts.
  static constexpr int32_t kMaxDrift = 1000;
  /// A change of the caller's position (frames) above which it counts as a jump.
  static constexpr int32_t kJumpThreshold = 100;
  /// Fade amount added per output frame.
  static constexpr double kFadeStep = 0.001;

  explicit BasicTSReader(std::shared_ptr<DirectAccessSource> source);

  void setSampleRate(double rate) { _sampleRate = rate; }
  /// The tempo sync moved the caller's position by frames: the source position follows at once
  /// to the ideal place through the drift correction's cross-fade (a running one goes on there).
  void alignPosition(int32_t frames);
  void setReverse(bool reverse) { _reverse = reverse; }
  /// Starts again at position without a fade.
  void resetPosition(int32_t position);
  /// The new factor; the shift is absorbed by the drift correction.
  void setStretchFactor(double factor, int32_t shift);
  int32_t stretchedLength() const { return _stretchedLength; }
  double stretchFactor() const { return _factor; }

  /// The frame for output position position.
  void readFrameAt(int32_t position, double* left, double* right);
  /// Linear between the frames of the two output positions around position (advances by both).
  void readInterpolated(double position, double* left, double* right);

private:
  std::shared_ptr<DirectAccessSource> _source;
  double _factor = 1.0;
  int32_t _stretchedLength = 0;
  double _sampleRate = 44100.0;  // kept for the owner; the reads do not depend on it
  bool _reverse = false;
  int32_t _lastPosition = 0;
  int32_t _sourcePosition = 0;
  double _fade = 0.0;  // 0: no cross-fade running
  int32_t _fadeSourcePosition = 0;
};
