#pragma once
// The sound card's audio callback in the engine-host role.

#include <juce_audio_devices/juce_audio_devices.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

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
///
/// Each block's processing is also timed on the audio thread's own CPU clock, so that a block the
/// DSP itself made late (its work took longer than the block lasts) is told from one the machine
/// made late by running something else on the processor meanwhile. The audio thread counts such
/// blocks; the device logs them when it stops.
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

  /// Blocks since the last start whose processing took longer than the block lasts, on the audio
  /// thread's own CPU clock: overruns of Velk's own, which a busy machine neither adds nor hides.
  int ownOverruns() const { return _ownOverruns.load(std::memory_order_relaxed); }
  /// The most CPU time one block's processing took since the last start, in milliseconds.
  double longestBlockMs() const { return _longestBlockNs.load(std::memory_order_relaxed) / 1e6; }

  /// An overrun of Velk's own: when its block ran (the monotonic clock's nanoseconds, from before
  /// the DSP was called to after it returned), the CPU time it took, the period it had, and the
  /// processors it began and ended on (the same one unless it moved meanwhile).
  struct LateBlock {
    int64_t startNs = 0;
    int64_t endNs = 0;
    int64_t usedNs = 0;
    double periodNs = 0.0;
    int startProcessor = -1;
    int endProcessor = -1;
  };
  /// The first overruns since the last start (at most kKeptLateBlocks; ownOverruns counts them all).
  std::vector<LateBlock> lateBlocks() const;
  static constexpr int kKeptLateBlocks = 32;

private:
  /// Counts a block that took usedNs of the audio thread's CPU time and began at startNs on the
  /// monotonic clock, on the processor startProcessor. Audio thread.
  void _timeBlock(int64_t usedNs, int numFrames, int64_t startNs, int startProcessor);

  std::atomic<iDSP*> _dsp{nullptr};
  // Audio-thread callbacks inside the DSP right now; setDSP waits for it to drop to zero.
  std::atomic<int> _blocksInFlight{0};
  // The block timing: the rate is set before a start (message thread), the rest written by the
  // audio thread alone and read anywhere.
  std::atomic<double> _blockRate{0.0};
  std::atomic<int> _ownOverruns{0};
  std::atomic<int64_t> _longestBlockNs{0};
  std::atomic<int64_t> _timedBlocks{0};
  // Written by the audio thread alone, each entry before the count that publishes it.
  std::array<LateBlock, kKeptLateBlocks> _lateBlocks{};
  std::atomic<int> _keptLateBlocks{0};
  bool _started = false;
  double _sampleRate = 0.0;
  int _blockSize = 0;
};
