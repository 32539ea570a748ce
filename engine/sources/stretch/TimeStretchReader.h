#pragma once
// The engine's own time-stretch reader: it changes a deck's tempo without changing its pitch by
// playing the track at its own speed and jumping, now and then, forwards (faster) or backwards
// (slower) with a short cross-fade. Jumps follow the beat grid: every quarter of a beat is kept at
// its ideal output time, and jump targets whose waveform matches the current one are preferred.
// Up to three cross-fading voices run on top of the main stream.
//
// Threads: process and processRun run on the audio thread and neither allocate, lock nor wait:
// frames come from the streaming buffer's lock-free reads, sample windows from its window block,
// the random start of the similarity search from a per-reader xorshift, and a run's positions and
// gains are kept on the stack. The other calls come from the engine thread while the scratch deck
// keeps the audio thread out of the reader.

#include <cstdint>
#include <memory>

#include "engine/sources/stretch/GenericTimeStretchReader.h"

class DirectAccessSource;
class EngineListener;

class TimeStretchReader final : public GenericTimeStretchReader {
public:
  static constexpr int kVoices = 3;
  static constexpr int kComparisonPoints = 50;
  static constexpr int kFadeTableSize = 1024;

  /// listener: where the tuning constants are read (null: defaults).
  TimeStretchReader(std::shared_ptr<DirectAccessSource> source, EngineListener* listener);
  ~TimeStretchReader() override;

  void setSampleRate(double rate) override;
  int32_t getLength() override { return _stretchedLength; }
  void setStretchFactor(double factor, int32_t shift) override;
  void setReverse(bool reverse) override { _reverse = reverse; }
  void setScratching(bool) override {}
  void process(double position, double* left, double* right) override;
  /// The frames where only the main stream sounds (no voice, no jump of the caller) are read from
  /// the source in runs; the others frame by frame, as process.
  void processRun(const double* positions, int32_t count, double* left, double* right) override;
  void setLoopActive(bool active) override { _loopActive = active; }
  void setValuePair(int32_t first, int32_t second) override {
    _valuePair[0] = first;
    _valuePair[1] = second;
  }
  void setBeatMap(std::shared_ptr<BeatMap> map) override { _beatMap = std::move(map); }
  void setBeatDetector(std::shared_ptr<BeatDetector> detector) override { _detector = std::move(detector); }
  void alignPosition(int32_t frames) override;
  void setRate(double rate) override { _rate = rate; }
  void setForceBasic(bool) override {}
  void release() override {}

  /// The cosine fade from 0 to 1: x frames into a fade of n frames.
  static double fade(double x, double n);

  // ---- for tests -------------------------------------------------------------------------------------
  int32_t crossFadeLength() const { return _crossFadeLength; }
  int32_t minimumJump() const { return _minimumJump; }
  int32_t quarterWindowStart() const { return _windowStart; }
  int32_t quarterWindowEnd() const { return _windowEnd; }
  int32_t comparisonOffset(int k) const { return _offsets[k]; }
  struct Voice {
    bool active = false;
    bool equalPower = false;
    double start = 0.0;
    int32_t fadeLength = 0;
    double source = 0.0;
    bool eitherWay = false;  // a jump of the caller: fades whichever way the caller moves
  };
  const Voice& voice(int i) const { return _voices[i]; }
  /// Jumps whose target the similarity search moved (counted on the audio thread).
  int32_t matchedJumps() const { return _matchedJumps; }

private:
  /// The comparison offsets (and the reference copy's room) for the sample rate.
  void _computeOffsets();
  /// The caller's output position moves by frames and the sound stays where it is (a new factor).
  void _shiftPosition(int32_t frames);
  void _recomputeJumpLengths();
  void _addVoice(double c, double target, int32_t fadeLength, bool equalPower, bool eitherWay = false);
  void _recount();
  /// Renders voice i onto left and right; the running source position it leaves.
  double _renderVoice(int i, double c, double f, double* left, double* right, bool* ended);
  void _schedule(double c, double y);
  void _planJump(double c, int32_t target, double y, double threshold);
  int32_t _bestMatch(int32_t a, int32_t b, double threshold);
  /// Dissimilarity of two windows over the comparison offsets.
  double _distance(const float* a, const float* b) const;
  uint32_t _random();

  std::shared_ptr<DirectAccessSource> _source;
  std::shared_ptr<BeatDetector> _detector;
  std::shared_ptr<BeatMap> _beatMap;  // kept alive for the scratch deck

  double _lastOutput = 0.0;
  // Set by alignPosition: the next frame fades over to the ideal position like a jump of the caller.
  bool _alignPending = false;
  double _mainSource = 0.0;
  Voice _voices[kVoices];
  int32_t _activeVoices = 0;

  int32_t _stretchedLength;
  double _factor = 1.0;
  double _rate = 1.0;
  double _sampleRate = 44100.0;
  bool _reverse = false;
  int32_t _crossFadeLength;
  int32_t _minimumJump;

  double _speedUpFade, _speedDownFade;
  int32_t _jumpsPerSecond;
  int32_t _fadeBehaviour;

  int32_t _windowStart = 0, _windowEnd = 0;
  bool _oddQuarter = false;
  int32_t _schedulerCounter = 0;
  int32_t _offsets[kComparisonPoints] = {};
  std::unique_ptr<float[]> _reference;  // a copy of the reference window, sized by setSampleRate
  uint32_t _randomState = 0x9E3779B9u;  // fixed: the search does not hang on where the reader lives
  int32_t _matchedJumps = 0;

  bool _loopActive = false;
  int32_t _valuePair[2] = {};
};
