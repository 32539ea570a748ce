#pragma once
// A deck's three-band equaliser: one DXEEqualizer bank per channel, run in place over the deck's
// block. Gains arrive in dB, crossovers in Hz; kills are the signal path's (a band gain of minus the
// kill's attenuation).
//
// Threads. The setters come from the engine thread and only store atomics; the audio thread takes
// the five settings at the start of its next block when the setting count moved, and hands them to
// the banks, which belong to the audio thread. setSampleRate comes only while the Device keeps blocks
// out, and changes the banks directly.
//
// Bad numbers: a setting that is not a finite number is refused; a block sample that is not finite
// is replaced by 0 and counted, and a bank whose output is not finite starts again from silence.

#include <atomic>
#include <cstdint>

#include "engine/effects/Equalizer.h"
#include "engine/effects/NonFiniteSamples.h"
#include "engine/effects/dsp/DXEEqualizer.h"

class DeckEqualizer : public Equalizer {
public:
  void setLowGain(double dB) override;
  void setMidGain(double dB) override;
  void setHighGain(double dB) override;
  void setLowFrequency(double hz) override;
  void setHighFrequency(double hz) override;
  void setSampleRate(double rate) override;
  void process(double* left, double* right, int frames) override;
  /// Samples that were not finite numbers replaced so far (any thread).
  uint64_t replacedSampleCount() const { return _replaced.total(); }

private:
  void _changed() { _settings.fetch_add(1, std::memory_order_release); }
  /// Hands every setting to both banks.
  void _applySettings();
  /// Runs one bank over a channel, in place, after replacing the samples that are not finite.
  void _processChannel(DXEEqualizer& bank, double* samples, int frames);

  // Written by the engine thread, read by the audio thread, relaxed; _settings counts the changes,
  // released after each and acquired by process, so a block that sees a new count sees its values.
  std::atomic<double> _lowHz{0.0}, _highHz{0.0};
  std::atomic<double> _lowDb{0.0}, _midDb{0.0}, _highDb{0.0};
  std::atomic<bool> _lowHzSet{false}, _highHzSet{false};
  std::atomic<uint64_t> _settings{0};
  Velk::NonFiniteCount _replaced;  // audio thread adds, any thread reads

  // Audio thread (and setSampleRate while blocks are kept out).
  double _sampleRate = 0.0;
  uint64_t _appliedSettings = 0;
  DXEEqualizer _left, _right;
};
