#pragma once
// One of the Device's two crossfaders: blends side A (the decks assigned to the left) and side B
// (those on the right) into one stereo pair with one of twelve algorithms: 0 standard, 1 high/low,
// 2 mid, 3 and 4 vocoder (two and one filter sections per band), 5 to 7 beat cut (modes 0 to 2),
// 8 duck, 9 multiband duck, 10 halo, 11 fast bass. All twelve exist from construction, so that a
// switch allocates nothing; an algorithm left keeps its filter states for when it comes back.
//
// Threads: the settings (setAlgorithm, setInverted, setPositions, setCurve, setSampleRate) come
// from the control path (the engine thread or a controller's worker thread); process runs on the
// audio thread. A setting is stored in an atomic and flagged; the audio thread takes the flags at
// the start of its next block and passes the settings to the algorithms, which only it touches.
// The glides absorb the step. setAlgorithm and setInverted are virtual for the facade's test double.

#include <array>
#include <atomic>
#include <memory>

#include "engine/audio/CrossfaderAlgorithm.h"

class CrossfaderStandard;

class Crossfader {
public:
  static constexpr unsigned kAlgorithms = 12;

  /// Algorithm 0 at levels 0.5 and 0.5 (each side at gain 1), not inverted, at 44.1 kHz until
  /// setSampleRate.
  Crossfader();
  virtual ~Crossfader();
  Crossfader(const Crossfader&) = delete;
  Crossfader& operator=(const Crossfader&) = delete;

  // --- Settings (control path) ---

  /// Selects algorithm index (0 to 11; others and the current one are ignored); the new one jumps
  /// to the stored levels and option.
  virtual void setAlgorithm(unsigned index);
  /// Stores the inverted option (it swaps the sides of the algorithms it applies to); the current
  /// algorithm jumps to the stored levels under it.
  virtual void setInverted(bool inverted);
  /// Stores the levels of side A and side B (0 to 1, others are clamped); the current algorithm
  /// glides to them.
  void setPositions(double a, double b);
  /// The standard algorithm's curve (0 to 1), whichever algorithm is current.
  void setCurve(double curve);
  /// Resets every algorithm for a new format (rate and size 0 are ignored); the current one then
  /// jumps back to the stored levels and option.
  void setSampleRate(double sampleRate, int blockSize);

  /// The algorithm last selected.
  unsigned algorithm() const { return _algorithm.load(std::memory_order_relaxed); }
  /// The level of side A last stored.
  double positionA() const { return _positionA.load(std::memory_order_relaxed); }
  /// The level of side B last stored.
  double positionB() const { return _positionB.load(std::memory_order_relaxed); }

  // --- Block processing (audio thread) ---

  /// Writes count frames of the blend of inA and inB into out. beatPhase is the phase within the
  /// lead deck's beat (0 to 1); a negative one keeps the phase running on from the last block.
  /// beatRate is in beats per frame.
  void process(StereoInput inA, StereoInput inB, StereoOutput out, int count, double beatPhase, double beatRate,
               bool tripletMode);

private:
  void _applyRequests(unsigned requests);
  /// Brings the current algorithm to the stored levels and option at once.
  void _jumpToSettings();

  // Request flags, one per kind of setting.
  static constexpr unsigned kPositions = 1, kAlgorithm = 2, kInverted = 4, kCurve = 8, kFormat = 16;

  // Settings: written by the control path with relaxed stores, then announced by a release
  // fetch_or of their flag on _requests; the audio thread exchanges _requests to 0 (acquire) before
  // it reads them, so it sees every setting whose flag it took. A pair torn by a concurrent
  // setPositions comes with a flag that fixes it at the next block.
  std::atomic<double> _positionA{0.5}, _positionB{0.5};
  std::atomic<bool> _inverted{false};
  std::atomic<unsigned> _algorithm{0};
  std::atomic<double> _curve{0.5};
  std::atomic<double> _sampleRate{0.0};
  std::atomic<int> _blockSize{0};
  std::atomic<unsigned> _requests{0};

  // Audio thread only (and the constructor).
  std::array<std::unique_ptr<CrossfaderAlgorithm>, kAlgorithms> _algorithms;
  CrossfaderStandard* _standard;  // algorithm 0
  unsigned _current = 0;
  double _currentRate = 0.0;
  int _currentBlockSize = 0;
  double _beatPhase = 0.0;
};
