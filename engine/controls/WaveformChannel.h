#pragma once
// The byte layouts of the waveform channel on pipe 3. Engine to panel: waveform messages, a 12-byte
// header {type, deck, payload size} followed by the payload; messages follow each other in the
// pipe's byte stream. Panel to engine: waveform commands, records of 16 or 20 bytes whose first
// word is their size. Every field is a little-endian int32 unless noted; decks count from 0.

#include <cstdint>

// The records are written and read as the host lays them out.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the waveform channel is little-endian");

namespace Velk::Waveform {

/// The type word of a waveform message.
enum DataHeaderType : int32_t {
  NewTrack = 0,           // uint8 load option, uint8 loop active
  NewTrackLoaded = 1,     // uint8 1
  SampleRate = 2,         // float64 frames per second
  TrackLength = 3,        // int32 frames
  WaveformSamples = 4,    // n float32 levels
  BeatDataHeader = 5,     // BeatRunHeader
  BeatData = 6,           // n BeatRecord
  LoopInMarker = 7,       // int32 position
  LoopOutMarker = 8,      // int32 position
  CueMarker = 9,          // int32 position
  QuickCueMarker = 10,    // QuickCueRecord
  ScratchWheelMode = 11,  // int32 control mode
  FileLoadAborted = 12,   // uint8 1
};

struct MessageHeader {
  int32_t type;
  int32_t deck;
  int32_t size;  // payload bytes
};
static_assert(sizeof(MessageHeader) == 12, "the message header is three words");

/// What opens one run of a beat list.
struct BeatRunHeader {
  int32_t first;       // 0 for the first run of a list, -1 for every later one
  int32_t valueCount;  // 3 x the beats of the whole list
  double bpm;          // -1 without a beat detector
  int32_t beatLength;  // frames of a beat at the first bar; 0 without a beat detector
} __attribute__((packed));
static_assert(sizeof(BeatRunHeader) == 20, "the run header has no padding");

struct BeatRecord {
  int32_t position;
  int32_t beat;    // a multiple of 4 begins a bar
  int32_t anchor;  // 1 for a tempo anchor
};
static_assert(sizeof(BeatRecord) == 12, "a beat record is three words");

struct QuickCueRecord {
  uint32_t index;    // 0 to 4
  int32_t position;  // -1 when the quick cue is not set
};
static_assert(sizeof(QuickCueRecord) == 8, "a quick-cue record is two words");

/// The type word of a waveform command.
enum CommandType : int32_t {
  ShiftBeatGrid = 0,        // int32 offset
  SetBeatAnchor = 1,        // int32 position, bool set (20 bytes)
  MoveBeatAnchor = 2,       // int32 anchor position, int32 new position (20 bytes)
  SetTrackHasAnchors = 3,   // bool
  MouseScratchTouch = 4,    // bool
  MouseScratchOrNudge = 5,  // float32
  MousePhaseMove = 6,       // float32
  CommandTypeCount = 7,
};

/// A waveform command; the second value exists in 20-byte records only. A bool is read from the
/// lowest byte of its word.
struct Command {
  int32_t size;
  int32_t deck;
  int32_t type;
  int32_t value;
  int32_t second;
};
static_assert(sizeof(Command) == 20, "a long command is five words");

/// Bytes a command record needs: up to its type word, the short and the long records.
constexpr int kCommandTypeEnd = 12;
constexpr int kShortCommandSize = 16;
constexpr int kLongCommandSize = 20;

/// The largest frame a message's payload is cut into on the pipe: the pipe's ring holds two of
/// them, so a frame never waits for a ring that can never hold it.
constexpr int kMaxPayloadFrame = 32768;

}  // namespace Velk::Waveform
