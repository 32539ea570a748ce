#pragma once
// Reads a track file through the format reader chain. Each calling thread gets its own reader: the
// first thread takes the reader the constructor made, later ones create theirs.

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/sources/AudioSource.h"

class VelkFormatReader;

class CompressedAudioSource : public AudioSource {
public:
  /// Creates the first reader (none when the file cannot be read; reads then give silence).
  explicit CompressedAudioSource(const juce::File& file);
  ~CompressedAudioSource() override;

  /// A mono file gives the same samples on both channels; integer formats become float in -1..+1.
  void read(int32_t startFrame, int32_t numFrames, float* left, float* right) override;

  /// The frames each source reader is prepared for.
  static constexpr int kMaxBufferSize = 88200;

private:
  VelkFormatReader* _reader();

  const juce::File _file;
  std::mutex _readersLock;  // guards the two fields below: any reading thread takes its own entry
  std::unique_ptr<VelkFormatReader> _initialReader;
  std::map<std::thread::id, std::unique_ptr<VelkFormatReader>> _readers;
};
