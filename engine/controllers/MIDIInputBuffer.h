#pragma once
// The store between a MIDI device's input thread and its worker: continuous controls keep only
// their latest unprocessed message (one place per channel, kind and number, read in the order of
// their latest arrival), and messages that must not be merged wait in a first-in-first-out queue
// that the worker always empties first.
//
// Threads: no lock of its own. The device serialises addMessage and clear with its input lock;
// between two hand-overs the worker thread alone reads the buffer with nextMessage.

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

class MIDIInputBuffer {
public:
  /// Places: per channel 128 control changes, 128 notes on, 128 notes off and one pitch wheel.
  static constexpr int kPlaces = 16 * (3 * 128 + 1);
  /// The queue's ring; it holds one message fewer.
  static constexpr int kQueueSize = 4096;
  /// Result of addMessage.
  enum AddResult { Refused = 0, Stored = 1, Replaced = 2 };

  /// Allocates every array once; the owner calls clear before first use.
  MIDIInputBuffer();
  virtual ~MIDIInputBuffer() = default;
  MIDIInputBuffer(const MIDIInputBuffer&) = delete;
  MIDIInputBuffer& operator=(const MIDIInputBuffer&) = delete;

  /// Empties the order list and the queue (the stored messages stay, unreachable).
  void clear();
  /// Stores a copy of a message of at most 3 bytes: into the queue when noMerge, else into its
  /// place. Refused when it has no place, is longer, or the queue is full. The order list drops
  /// the entries of replaced messages when it fills, so it only refuses once every place is stored.
  int addMessage(const juce::MidiMessage& message, bool noMerge);
  /// The next message (queued ones first), or null when none is left; valid until clear.
  const juce::MidiMessage* nextMessage();

  /// The place of a mergeable message, or -1 when it has none.
  static int placeOf(const juce::MidiMessage& message);

private:
  /// Drops the skipped entries of the order list, keeping the order of the others.
  void _compactOrder();

  static constexpr int kSkip = -1;
  static constexpr int kEnd = -2;
  static constexpr int kMaxBytes = 3;

  std::vector<juce::MidiMessage> _latest;  // one per place
  std::vector<int> _order;                 // kPlaces + 1 entries: a place, kSkip or kEnd
  std::vector<int> _queuedPosition;        // per place: 1 + its entry in _order, 0 when not stored
  int _orderCount = 0;
  int _orderRead = 0;

  std::vector<juce::MidiMessage> _queue;  // kQueueSize places in a ring
  int _queueRead = 0;
  int _queueWrite = 0;
  int _queueCount = 0;
};
