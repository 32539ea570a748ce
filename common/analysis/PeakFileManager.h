#pragma once
// Reads and writes a track's analysis file: the track's path with its file name's extension replaced
// by ".vkd". The layout: an int32 version, a has-header byte, then (when it is 1) 9, 11 or 13
// zero-ended UTF-8 strings (version 5, 6, from 7: artist, title, album, track, BPM, key, genre,
// length in ms, comment, type, bit rate, year, label), then the data block the track loader writes
// and reads, to the end of the file. Every access holds the file's lock (LockedFile). A file is
// replaced whole: the new content is written to "<file>.tmp" under the lock and renamed over the old
// one, so a failed write leaves the old file as it was. A file without a write bit in its mode is
// never overwritten. Files are opened by their names' bytes (JuceFileNames.h): the analysis file of
// a track whose name is no valid UTF-8 sits beside it under the same bytes.
//
// One engine-wide instance, created at engine start-up; it holds no state, so any thread (loader
// threads, the engine thread, the panel's library job thread with an instance of its own) may call
// it. The header calls are virtual so that tests can count what their callers read and write.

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
  /// Header strings are cut to this many UTF-8 bytes when written, and a longer one refuses the
  /// file when read: a damaged or hostile file could otherwise hold a string of any length, read
  /// byte by byte under the file's lock. Tags are far shorter.
  static constexpr int kLongestHeaderString = 65535;

  /// What rewriteHeader does with the file it finds.
  enum class HeaderRules {
    /// The engine's: a header that does not read makes the file anew without its data block, and
    /// files from version 9 become the current version.
    Engine,
    /// The browser's: a file is rewritten only when its header and data block read whole, and keeps
    /// its version with that version's number of strings; version 4 or lower and a file without a
    /// header are refused. A missing file is made with the header alone.
    Browser
  };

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
  /// Replaces the header and keeps the data block, by rules. A file older than version 9 keeps its
  /// version and its number of strings, since its data block is read by that version's rules. False
  /// when the file was not written: refused by the rules, read-only, or the write failed (the old
  /// file is kept).
  virtual bool rewriteHeader(const juce::File& track, const QString strings[13],
                             HeaderRules rules = HeaderRules::Engine);
  /// Writes the whole file anew: the current version, the 13 strings and data. False when the file
  /// is read-only or the write failed (the old file is kept).
  bool writeAnalysisFile(const juce::File& track, const QString strings[13], const juce::MemoryBlock& data);
  /// Writes the file with a new data block, keeping the header (bpm as text with one decimal).
  void writePeakFile(const juce::File& track, const juce::MemoryBlock& data, double bpm);
  /// The data block and the file's version; out stays empty (and version as passed) without a
  /// usable file, which includes one whose header string is too long.
  void readPeakData(juce::MemoryBlock& out, const juce::File& track, int32_t& version);
};
