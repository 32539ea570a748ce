#pragma once
// Where a track's decoded audio comes from: the track file through a format reader
// (CompressedAudioSource) or a decoded cache file (RawAudioSource). The streaming buffer reads
// whole blocks from it on its streaming thread; the loader reads from it on its own thread.

#include <cstdint>

class AudioSource {
public:
  AudioSource() = default;
  AudioSource(const AudioSource&) = delete;
  AudioSource& operator=(const AudioSource&) = delete;
  virtual ~AudioSource() = default;

  /// Fills numFrames frames from startFrame into the two channel arrays. What the source cannot
  /// deliver (past the end, a failed read) is written as silence, so a caller never keeps stale
  /// audio in its arrays.
  virtual void read(int32_t startFrame, int32_t numFrames, float* left, float* right) = 0;
};
