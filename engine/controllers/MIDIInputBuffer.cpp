/*
 * Sorts incoming messages into a ring or into fixed places and hands them back one at a time. For
 * a placed message, _order records the arrival and _queuedPosition points back to that entry, so a
 * newer message for the same place can blank the older entry without a search. clear must run
 * before the first addMessage or nextMessage, and a kEnd mark follows the last entry so that the
 * reader knows where to stop.
 */
#include "engine/controllers/MIDIInputBuffer.h"

namespace {

// Offsets of the kinds inside one channel's block of places.
constexpr int kControlChange = 0;
constexpr int kNoteOn = 128;
constexpr int kNoteOff = 256;
constexpr int kPitchWheel = 384;
constexpr int kPlacesPerChannel = 3 * 128 + 1;

}  // namespace

// Zeros are not an empty list: until clear writes kEnd, entry 0 would read as place 0. The extra
// entry in _order keeps room for kEnd behind the last place.
MIDIInputBuffer::MIDIInputBuffer()
    : _latest(std::size_t(kPlaces)),
      _order(std::size_t(kPlaces) + 1, 0),
      _queuedPosition(std::size_t(kPlaces), 0),
      _queue(std::size_t(kQueueSize)) {}

void MIDIInputBuffer::clear() {
  _orderCount = 0;
  _orderRead = 0;
  std::fill(_order.begin(), _order.end(), 0);
  std::fill(_queuedPosition.begin(), _queuedPosition.end(), 0);
  _order[0] = kEnd;
  _queueRead = 0;
  _queueWrite = 0;
  _queueCount = 0;
}

int MIDIInputBuffer::placeOf(const juce::MidiMessage& message) {
  if (message.getRawDataSize() < 3)
    return -1;
  const juce::uint8* bytes = message.getRawData();
  // Status 0xB1 with number 7 gives 1 * 385 + 0 + 7 = 392.
  const int channelBase = (bytes[0] & 0x0F) * kPlacesPerChannel;
  const int number = bytes[1] & 0x7F;
  switch (bytes[0] & 0xF0) {
    case 0xB0:
      return channelBase + kControlChange + number;
    case 0x90:
      // A note on with velocity 0 means note off in MIDI, so it shares that place.
      return channelBase + (bytes[2] > 0 ? kNoteOn : kNoteOff) + number;
    case 0x80:
      return channelBase + kNoteOff + number;
    case 0xE0:
      return channelBase + kPitchWheel;
    default:
      return -1;
  }
}

int MIDIInputBuffer::addMessage(const juce::MidiMessage& message, bool noMerge) {
  // Up to three bytes a message object keeps its bytes inside itself: copying it never allocates.
  if (message.getRawDataSize() > kMaxBytes)
    return Refused;
  if (noMerge) {
    if (_queueCount >= kQueueSize - 1)
      return Refused;
    _queue[std::size_t(_queueWrite)] = message;
    _queueWrite = (_queueWrite + 1) % kQueueSize;
    ++_queueCount;
    return Stored;
  }
  const int place = placeOf(message);
  if (place < 0)
    return Refused;
  if (_orderCount >= kPlaces - 1)
    _compactOrder();
  if (_orderCount >= kPlaces - 1)
    return Refused;
  int result = Stored;
  if (_queuedPosition[std::size_t(place)] >= 1) {
    _order[std::size_t(_queuedPosition[std::size_t(place)] - 1)] = kSkip;
    result = Replaced;
  }
  _latest[std::size_t(place)] = message;
  _order[std::size_t(_orderCount)] = place;
  _queuedPosition[std::size_t(place)] = _orderCount + 1;
  ++_orderCount;
  _order[std::size_t(_orderCount)] = kEnd;
  return result;
}

void MIDIInputBuffer::_compactOrder() {
  // Every replacement leaves a skip behind: a fader moved long enough between two passes would
  // fill the list with them. The entries still stored keep their order.
  int kept = 0;
  for (int entry = _orderRead; entry < _orderCount; ++entry) {
    const int place = _order[std::size_t(entry)];
    if (place < 0)
      continue;
    // kept never passes entry, so the list can be packed in place without overwriting an entry
    // still to be read.
    _order[std::size_t(kept)] = place;
    _queuedPosition[std::size_t(place)] = kept + 1;
    ++kept;
  }
  _orderCount = kept;
  _orderRead = 0;
  _order[std::size_t(kept)] = kEnd;
}

const juce::MidiMessage* MIDIInputBuffer::nextMessage() {
  if (_queueCount > 0) {
    const juce::MidiMessage* message = &_queue[std::size_t(_queueRead)];
    _queueRead = (_queueRead + 1) % kQueueSize;
    --_queueCount;
    return message;
  }
  if (_orderRead >= kPlaces)
    return nullptr;
  while (_order[std::size_t(_orderRead)] == kSkip && _orderRead < kPlaces - 1)
    ++_orderRead;
  const int entry = _order[std::size_t(_orderRead)];
  // kEnd stops the reader without moving _orderRead, so asking again also gives null.
  if (entry < 0)
    return nullptr;
  ++_orderRead;
  return &_latest[std::size_t(entry)];
}
