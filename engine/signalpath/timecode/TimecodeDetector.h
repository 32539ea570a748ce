#pragma once
// The position stage of the timecode decoder. Per hop of the (delayed) control signal and its
// tracker speed it resamples the signal back to the nominal rate, decimates it, finds each frame's
// timing from the pilot carrier's power in eight timing slots, takes a windowed spectrum of the frame,
// turns every data carrier into a symbol (the phase, and in some generations the level ratio, between
// left and right), decodes the frame's code word with the generation's trellis decoder and turns
// accepted words into positions in timecode frames, extrapolated with the speed in between.
//
// Lock state: direction counts frames completed in one direction (±1, ±2) up to ±3, where frames are
// decoded; a direction change or an out-of-range hop starts it again. One thread at a time; every
// decoder kind and buffer exists from construction, so no setter and no decode allocates.

#include <array>
#include <vector>

#include "engine/signalpath/timecode/Fft256.h"
#include "engine/signalpath/timecode/FramePeakPicker.h"
#include "engine/signalpath/timecode/HalfbandDecimator.h"
#include "engine/signalpath/timecode/LinearResampler.h"
#include "engine/signalpath/timecode/PilotCorrelator.h"
#include "engine/signalpath/timecode/RunningMedian.h"
#include "engine/signalpath/timecode/SymbolDecoder.h"
#include "engine/signalpath/timecode/TwoChannelRing.h"

class TimecodeDetector {
public:
  /// Most data carriers of any generation.
  static constexpr int kMaxCarriers = 11;
  /// Symbols per frame at most: the carriers plus three level symbols.
  static constexpr int kMaxSymbols = kMaxCarriers + 3;

  /// window: 256-point Hann table; cosTable/sinTable: the pilot references (128 each); blockLimit: most
  /// input frames per speed value; speedLow..speedHigh: accepted absolute speeds; points and
  /// trellisKind choose the symbol decoder; slots: timing slots per frame. Every array is copied.
  TimecodeDetector(int frameLength, const float* window, const float* cosTable, const float* sinTable, int blockLimit,
                   double speedLow, double speedHigh, int points, int trellisKind, int tailSymbols, int codeBits,
                   int slots, int carrierCount, const int* carrierBins, double nominalRate);

  /// Decodes one block: speeds/spreads hold one value per hopLength input frames (speedCount of them).
  /// Writes per hop the code word (−32767 where none), decode error (10000.0 where none) and position
  /// (−1.0 where none); *hopsDone receives the hops handled and *framesDecoded the frames run through
  /// the symbol decoder. Returns −1, touching nothing, when frames exceed what the speeds cover.
  int decode(const float* left, const float* right, int frames, const double* speeds, const int* spreads,
             int speedCount, int hopLength, int correlatorHop, double* symbolsI, double* symbolsQ, int* framesDecoded,
             int* codes, double* errors, double* positions, int* hopsDone, double sampleRate);
  /// Clears the signal memory (history, correlators, pickers, resampler, decimators, code median);
  /// keeps position, decode error, direction and settings.
  void reset();
  double getCurrentPosition() const { return _position; }
  /// Decode error smoothed over frames; −1.0 before the first decoded frame.
  double getDecodeError() const { return _decodeError; }
  int getDirection() const { return _direction; }

  // ---- settings (apply from the next hop or frame that uses them) ---------------------------------------
  void setDecimatorStages(int stages) { _decimatorA.setStages(stages); }
  /// Copies both pilot reference tables into both correlators.
  void setReferenceTables(const float* cosTable, const float* sinTable);
  /// index 0: strict, 1: loose decode error threshold; other indexes are ignored.
  void setThresholds(double value, int index);
  /// At most kMaxCarriers bins are kept.
  void setCarrierBins(int count, const int* bins);
  void setTailSymbols(int count) { _tailSymbols = count; }
  /// (8, 3): 8-PSK 8 states; (8, 4): 8-PSK 16 states; (16, 4): 16-QAM; (8, 5): the table-driven code.
  /// Other pairs leave the detector without a decoder (no frame is decoded).
  void setModulation(int points, int trellisKind);
  void setCodeBits(int bits) { _codeBits = bits; }
  void setBitReverse(bool on) { _bitReverse = on; }
  void setInvert(bool on) { _invert = on; }
  void setParity(bool on) { _parity = on; }
  void setRatioAmplitude(bool on) { _ratioAmplitude = on; }
  void setDeinterleave(bool on) { _deinterleave = on; }
  bool isDeinterleave() const { return _deinterleave; }
  void setFrameLength(int samples);
  void setSpeedWindow(double low, double high);
  /// Largest tracker peak spread accepted for a hop.
  void setMaxTrackerState(int spread) { _maxSpread = spread; }

private:
  /// Decodes the frame whose pilot peaked; returns true when it gave a position.
  bool _decodeFrame(bool forward, int correlatorHop, double* symbolsI, double* symbolsQ, int* framesDecoded, int* code,
                    double* error);
  void _formSymbols(bool forward, double* symbolsI, double* symbolsQ);
  /// Feeds a word and the position it stands for to the code median; returns the median.
  int _pushCode(int word, double position);

  Fft256 _fft;
  std::array<float, 2 * Fft256::kLength> _fftBuffer{};
  TwoChannelRing _history;
  PilotCorrelator _correlatorLeft;
  PilotCorrelator _correlatorRight;
  FramePeakPicker _peakLeft;
  FramePeakPicker _peakRight;
  // Every decoder kind exists from construction; _symbolDecoder points at the generation's.
  TcmDecoder8Psk _tcm8Psk8{8};
  TcmDecoder8Psk _tcm8Psk16{16};
  TcmDecoder16Qam _tcm16Qam;
  TrellisDecoder _trellis;
  SymbolDecoder* _symbolDecoder = nullptr;
  LinearResampler _resampler;
  HalfbandDecimator _decimatorA{1};
  HalfbandDecimator _decimatorB{1};
  MedianOfThreeInt _codeMedian;
  // Frames the record has travelled, by the speeds, since construction; and for each word in the code
  // median's window (newest first) its position less the travel when it came.
  double _travel = 0.0;
  std::array<double, 3> _codeAnchors{};
  std::array<float, Fft256::kLength> _window{};
  double _speedLow;
  double _speedHigh;
  int _blockLimit;
  int _frameLength;
  int _points = 8;
  int _trellisKind = 3;
  int _tailSymbols;
  int _codeBits;
  int _resampleCapacity;
  int _direction = 0;
  double _position = -1.0;
  double _decodeError = -1.0;
  double _peakPowerLeft = 0.0;
  double _peakPowerRight = 0.0;
  double _frameFractionLeft = 0.0;
  double _frameFractionRight = 0.0;
  double _framesPerSample;
  int _peakSlotLeft = 0;
  int _peakSlotRight = 0;
  int _lag = 0;
  int _slots;
  std::array<int, 16> _stateSurvivors{};
  std::array<float, Fft256::kLength> _frameLeft{};
  std::array<float, Fft256::kLength> _frameRight{};
  std::array<float, Fft256::kLength> _spectrumRe{};
  std::array<float, Fft256::kLength> _spectrumIm{};
  std::vector<float> _resampledLeft;
  std::vector<float> _resampledRight;
  std::array<double, 16> _stateMetrics{};
  std::array<double, 2> _thresholds{0.2, 1.0};
  std::array<int, kMaxCarriers> _carrierBins{};
  int _carrierCount = 0;
  int _maxSpread = 2;
  bool _bitReverse = false;
  bool _parity = false;
  bool _invert = false;
  bool _ratioAmplitude = false;
  bool _deinterleave = true;
  double _nominalRate;
};
