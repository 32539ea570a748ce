#pragma once
// Reads and writes a track's analysis file: the track's path with its extension replaced by ".vkd"
// (AnalysisFileFormat.h gives the layout). Every access holds the file's lock (LockedFile). A file is
// replaced whole: the new content is written to "<file>.tmp" under the lock and renamed over the old
// one, so a failed write leaves the old file as it was. A file without a write bit in its mode is
// never overwritten.
//
// One engine-wide instance, created at engine start-up; it holds no state, so any thread (loader
// threads, the engine thread) may call it. The header calls are virtual so that tests can count
// what their callers read and write.

#include <QString>
#include <cstdint>

namespace juce {
class File;
class MemoryBlock;
}  // namespace juce
struct TrackMetaData;

class PeakFileManager {
public:
  virtual ~PeakFileManager() = default;

  /// The version every file is written with.
  static constexpr int32_t kVersion = 11;

  /// The process's instance (null before the engine start-up made it and after shut-down).
  static PeakFileManager* instance();
  static void createInstance();
  static void destroyInstance();

  /// The analysis file of a track.
  static juce::File analysisFileOf(const juce::File& track);

  /// The file's version when it has a header, after reading 9, 11 or 13 strings (version 5, 6,
  /// from 7) into meta's fields from 0; 0 without a file, with has-header 0, for version 4 or
  /// lower (that file is deleted), or for a header string too long to be one this class wrote
  /// (logged; meta is left as it was).
  virtual int32_t readHeader(const juce::File& track, TrackMetaData& meta, bool alreadyLocked);
  /// Replaces the header and keeps the data block. A file older than version 9 keeps its version
  /// and its number of strings, since its data block is read by that version's rules.
  virtual void rewriteHeader(const juce::File& track, const QString strings[13]);
  /// Writes the file with a new data block, keeping the header (bpm as text with one decimal).
  void writePeakFile(const juce::File& track, const juce::MemoryBlock& data, double bpm);
  /// The data block and the file's version; out stays empty (and version as passed) without a
  /// usable file, which includes one whose header string is too long.
  void readPeakData(juce::MemoryBlock& out, const juce::File& track, int32_t& version);
};
