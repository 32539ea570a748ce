#pragma once
// Hands the timecode decoder's settings from the settings thread to the audio thread without locks or
// heap: a triple buffer of whole settings records, newest wins. The writer fills its own slot and swaps
// it into the middle; the reader swaps the middle out when it is fresh. Neither side ever waits.

#include <array>
#include <atomic>

struct TimecodeDecoderSettings {
  int generation = 0;
  /// Counts setGeneration calls, so that setting the current generation again still reconfigures.
  unsigned generationRequests = 0;
  double thresholdDb = -30.0;
  double qualitySlope = 2.0;
  bool enabled = true;
  double sampleRate = 0.0;
};

class TimecodeSettingsHandover {
public:
  explicit TimecodeSettingsHandover(const TimecodeDecoderSettings& initial) { _slots.fill(initial); }

  /// Settings thread: publishes a whole record.
  void publish(const TimecodeDecoderSettings& settings) {
    _slots[_writeSlot] = settings;
    _writeSlot = _middle.exchange(_writeSlot | kFresh, std::memory_order_acq_rel) & kSlotMask;
  }

  /// Audio thread: takes the newest record when one was published since the last take.
  bool take(TimecodeDecoderSettings& out) {
    if ((_middle.load(std::memory_order_relaxed) & kFresh) == 0)
      return false;
    _readSlot = _middle.exchange(_readSlot, std::memory_order_acq_rel) & kSlotMask;
    out = _slots[_readSlot];
    return true;
  }

private:
  static constexpr int kSlotMask = 3;
  static constexpr int kFresh = 4;

  // Each slot belongs to exactly one of writer, middle and reader at a time; the exchanges on _middle
  // (acquire-release) hand a slot over together with its contents.
  std::array<TimecodeDecoderSettings, 3> _slots;
  int _writeSlot = 0;  // settings thread only
  // Written and read by both threads through exchange: the middle slot's index, plus kFresh while the
  // reader has not taken it.
  std::atomic<int> _middle{1};
  int _readSlot = 2;  // audio thread only
  static_assert(std::atomic<int>::is_always_lock_free);
};
