#pragma once
// The sound card's audio callback in the engine-host role.

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>

#include "app/shell/iDSP.h"

/// The audio callback that the device manager registers with the audio toolkit: it forwards every
/// block to the current DSP (silence while there is none) and tells the DSP the format when the
/// device is about to start, or at once when a DSP is attached to a device that already runs.
///
/// Threads: the I/O callback runs on the audio thread; about-to-start, stopped and setDSP run on
/// the JUCE message thread (the device manager runs every toolkit operation there), so the format
/// fields need no guard. The DSP pointer is the one value shared with the audio thread: setDSP
/// stores it atomically and then waits until no block still uses the previous DSP (at most one
/// block), so the caller may destroy the old DSP as soon as setDSP returns. The audio thread only
/// counts itself in and out with two atomic operations and never waits.
class AudioDevice : public juce::AudioIODeviceCallback {
public:
  AudioDevice();
  ~AudioDevice() override;

  /// Forwards the block to the DSP, or clears the outputs without one.
  void audioDeviceIOCallbackWithContext(const float* const* inputs, int numInputs, float* const* outputs,
                                        int numOutputs, int numFrames,
                                        const juce::AudioIODeviceCallbackContext& context) override;
  /// Reads the device's rate and block size and applies them (setFormat).
  void audioDeviceAboutToStart(juce::AudioIODevice* device) override;
  /// Tells the DSP that the device stopped.
  void audioDeviceStopped() override;

  /// Attaches a DSP (null detaches); a device that runs with a known format tells it at once.
  virtual bool setDSP(iDSP* dsp);

  /// Applies a device format: a rate outside 0-192000 or a negative block size changes nothing;
  /// otherwise the DSP is told, both are stored and the device counts as started.
  void setFormat(double sampleRate, int blockSize);
  /// Whether the device has started and not stopped since.
  bool isStarted() const { return _started; }
  /// The stored rate (0 until a device started).
  double sampleRate() const { return _sampleRate; }
  /// The stored block size (0 until a device started).
  int blockSize() const { return _blockSize; }

private:
  std::atomic<iDSP*> _dsp{nullptr};
  // Audio-thread callbacks inside the DSP right now; setDSP waits for it to drop to zero.
  std::atomic<int> _blocksInFlight{0};
  bool _started = false;
  double _sampleRate = 0.0;
  int _blockSize = 0;
};
