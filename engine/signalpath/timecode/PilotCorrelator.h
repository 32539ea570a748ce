#pragma once
// Correlates one channel with a windowed reference of the timecode's pilot carrier over the last 128
// samples, every hop samples; the power of the correlation peaks where the window covers one whole
// timecode frame. No heap.

#include <array>

class PilotCorrelator {
public:
  static constexpr int kTaps = 128;

  /// The reference tables of a pilot at bin pilotBin of kTaps samples: cos and sin of the pilot's phase,
  /// Hann-windowed and scaled by 1/kTaps.
  static void buildReference(int pilotBin, float* cosTable, float* sinTable);

  /// Copies the two reference tables (kTaps floats each).
  PilotCorrelator(const float* cosTable, const float* sinTable);

  /// Consumes samples until a correlation falls due (every hop samples) or the input ends; *consumed
  /// receives the samples taken. Returns true when a correlation was computed.
  bool process(const float* in, int count, int hop, int* consumed);
  /// Clears the ring, the counter and the correlation.
  void reset();
  /// re² + im² of the last correlation.
  double getPower() const { return _re * _re + _im * _im; }
  /// The ring (oldest first) and its counter, copied in or out.
  void getRing(float* out, int* counter) const;
  void setRing(const float* in, int counter);
  void loadTables(const float* cosTable, const float* sinTable);
  void readTables(float* cosTable, float* sinTable) const;

private:
  std::array<float, kTaps> _ring{};
  std::array<float, kTaps> _cos{};
  std::array<float, kTaps> _sin{};
  int _writeIndex = 0;
  int _counter = 0;
  double _re = 0.0;
  double _im = 0.0;
};
