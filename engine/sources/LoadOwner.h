#pragma once
// What the track loader (DirectAccessSource) calls on the source that owns it while a track loads:
// the deck's, sampler's, metronome's or preview's time-stretchable source, which forwards the
// notifications to the engine when it has a deck, and holds the track's analysis (tempo, cues,
// loop, beat grid) that the analysis file stores.
//
// Threads: called on the loader's thread (or the caller's thread for an unthreaded load), and
// writeAnalysis / getBpm on the owner's thread when it saves the analysis.

#include <cstdint>

namespace juce {
class File;
class InputStream;
class MemoryBlock;
class OutputStream;
class String;
}  // namespace juce
class DirectAccessSource;

class LoadOwner {
public:
  virtual ~LoadOwner() = default;

  /// The owner's deck 0 to 3, 5 for the track preview, -1 for none.
  virtual int deckIndex() const = 0;
  /// The path of the current track.
  virtual juce::String getFileName() const = 0;

  virtual void announceTrack(const juce::File& file, bool trackFlag) = 0;
  virtual void announceLength(int32_t length, double sampleRate) = 0;
  virtual void setSourceSampleRate(double sampleRate) = 0;
  virtual void resetPlayRange() = 0;
  /// One decoded slice for the beat detection; right is null for a mono track.
  virtual void analyseBlock(float* left, float* right, int32_t frames, DirectAccessSource* source, bool last) = 0;
  /// float32 peak values for the waveform.
  virtual void sendPeaks(const juce::MemoryBlock& peaks) = 0;
  virtual void serializeBeatMap(int first, int capacity) = 0;
  virtual void setTrackBpm(double bpm) = 0;
  virtual void setReferenceBpm(double bpm) = 0;
  virtual void setBeatGridOffset(double offset) = 0;
  virtual void reportLoadFailed() = 0;
  /// Writes the analysis record; false when there is none to write (not decoded).
  virtual bool writeAnalysis(juce::OutputStream& out) = 0;
  /// Reads the analysis record of a file of that version; false when it does not read back.
  virtual bool readAnalysis(juce::InputStream& in, int32_t version) = 0;
  virtual double getBpm() = 0;
  virtual double getCurrentBpm() = 0;
};
