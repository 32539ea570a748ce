#pragma once
// The byte layouts of pipe 3 as the panel reads and writes them, all little-endian: the waveform
// messages of the engine ({type, deck index from 0, data length}, then the data) and the panel's
// waveform requests (a record the sized send puts behind its own 32-bit length word).

#include <cstdint>

/// What a waveform message carries, by its type word.
enum class DataHeaderType : int32_t {
  NewTrack = 0,
  TrackLoaded = 1,
  SampleRate = 2,         // double, frames per second
  TrackLength = 3,        // int32 frames
  Samples = 4,            // float32 peaks, one per 256 frames
  BeatDataHeader = 5,     // int32 status (0 valid), int32 count of int32 values that follow
  BeatData = 6,           // records of {int32 position, int32 beat number, int32 anchor flag}
  LoopIn = 7,             // int32 position
  LoopOut = 8,            // int32 position
  Cue = 9,                // int32 position
  QuickCue = 10,          // uint32 index 0..4, int32 position
  ScratchWheelMode = 11,  // int32 mode
  LoadAborted = 12,
};

/// The header in front of every waveform message's data.
struct WaveformMessageHeader {
  int32_t type;
  int32_t deckIndex;
  int32_t dataLength;
};
static_assert(sizeof(WaveformMessageHeader) == 12, "three int32 words");

/// What a waveform request asks of the engine.
enum class WaveformRequestType : int32_t {
  ShiftBeatGrid = 0,        // int32 offset in frames
  SetBeatAnchor = 1,        // int32 beat position; int32 whose low byte is 1 (set) or 0 (remove)
  MoveBeatAnchor = 2,       // int32 anchor position; int32 new position
  TrackHasAnchors = 3,      // int32 0 or 1
  MouseScratchTouch = 4,    // int32 0 or 1
  MouseScratchOrNudge = 5,  // float32 amount
};

/// One waveform request; requests of types 1 and 2 carry the second value, the others end before
/// it (size 16).
struct WaveformRequest {
  int32_t size;
  int32_t deckIndex;
  int32_t type;
  uint32_t first;  // an int32, or the bits of a float32
  int32_t second;
};
static_assert(sizeof(WaveformRequest) == 20, "five 32-bit words");
constexpr int kShortWaveformRequestSize = 16;
