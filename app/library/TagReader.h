#pragma once
// The browser's metainfo of one audio file at a time, by tag number (0 artist, 1 title, 2 album,
// 3 track, 4 BPM, 5 key, 6 genre, 7 length in ms, 8 comment, 11 file type, 12 bit rate, 13 year,
// 14 label). Three readers stand behind it: TagLib first, the decoding kit when TagLib cannot open
// the file or the caller decodes, QuickTime last. The strings of the file's analysis file (".vkd",
// beside it) come before the readers' tags, since the browser's tag edits go there and never into
// the audio file. It also makes the analysis file of a track (createVkdFile, TagReaderAnalysis.cpp):
// the engine's beat detector over the decoded sound, one peak per 256 frames, written whole through
// the engine's analysis-file manager.
//
// Threads: one thread at a time uses a tag reader (the library's job thread, or the GUI thread for
// one made on the stack); _mutex serialises setFile, readTag, createVkdFile and destruction. Only
// cancel comes from another thread (the GUI's), and only touches _cancelRequested.

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVector>
#include <atomic>
#include <cstdint>
#include <memory>

#include "app/library/Song.h"
#include "common/state/RefCounted.h"

class AbstractReader;
class FMODReaderImpl;
class IProgressWatcher;
class QTReaderImpl;
class StateMap;
class TagLibReaderImpl;
namespace juce {
class MemoryBlock;
}

class TagReader {
public:
  /// Tag numbers are 0 to kTags - 1.
  static constexpr int kTags = 16;
  /// The tag number of each metainfo string of an analysis file, by position.
  static constexpr int kMetainfoKeys[13] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14};

  /// The map gives the beat detector its settings (found, never created); the patterns are kept for
  /// the job thread.
  TagReader(StateMap* map, const QStringList& audioFilePatterns);
  virtual ~TagReader();
  TagReader(const TagReader&) = delete;
  TagReader& operator=(const TagReader&) = delete;

  // ---- the file and its tags --------------------------------------------------------------------

  /// Opens path with a reader that suits: forDecoding (the caller decodes, or reads a playlist)
  /// considers only the decoding kit and QuickTime. Reads the file's analysis-file metainfo first.
  /// False for an empty path or when no reader opens it; the open file then stays as it was.
  virtual bool setFile(const QString& path, bool forDecoding);
  /// Closes the current reader; the metainfo stays as a cache for the next setFile.
  virtual void close();
  /// One tag, 0..15: the analysis file's string, else the reader's, cleaned up (line breaks, genre
  /// numbers, the file name for a missing artist). Empty for other numbers.
  virtual QString tag(int number);
  /// The index-th tag of that name from the current reader (the playlist's "FILE" entries).
  virtual QString readTag(const QString& name, int index);
  /// The names of the current reader's tags.
  virtual QStringList tagNames();
  /// Writes an extended M3U playlist of the songs' paths, UTF-8, replacing fileName whole.
  virtual bool writeM3U(const QString& fileName, const QVector<SongPtr>& songs);

  /// Loads the metainfo strings of audioPath's analysis file; true when they are held afterwards.
  /// An unchanged file (the same file, size and modification time) is not read again.
  bool readVkdMetainfo(const QString& audioPath);
  /// The held metainfo string of a tag number; null when none is held.
  QString metainfo(int number) const;

  // ---- the analysis -----------------------------------------------------------------------------

  /// Analyses the file last opened (reopening it for decoding when needed) and writes its analysis
  /// file whole, carrying the held metainfo into it; the metainfo is then read back from it. False
  /// when the file cannot be decoded or analysed or the analysis file cannot be written: the old
  /// one is kept. A stop (cancel) is true and changes nothing.
  bool createVkdFile(IProgressWatcher* watcher);
  /// Stops a running analysis, or the next one when none runs yet. Any thread.
  void cancel();
  /// Forgets a stop request; the job thread calls it when it takes a job.
  void resetCancel();

  /// Rewrites the metainfo of the song's analysis file from its fields, keeping the file's version
  /// and data block, under the file's lock, by write-then-rename; a song without one gets a file of
  /// metainfo only. False, the file untouched, for a file that does not read whole, a version
  /// below 5, no metainfo (flag 0), no write permission, or a failed write.
  static bool rewriteVkdMetainfo(const SongPtr& song);

private:
  enum class Outcome { Done, Stopped, Failed };
  /// What tells one state of an analysis file from another.
  struct FileStamp {
    uint64_t device = 0, inode = 0;
    int64_t size = -1, seconds = 0, nanoseconds = 0;
    bool operator==(const FileStamp& other) const {
      return device == other.device && inode == other.inode && size == other.size && seconds == other.seconds &&
             nanoseconds == other.nanoseconds;
    }
  };
  struct Analysis;

  bool _stopRequested() const;
  Outcome _analyse(IProgressWatcher* watcher, Analysis& result);
  void _writeStrings(QString strings[13], double bpm);
  static void _writeData(juce::MemoryBlock& data, const Analysis& analysis);

  QMutex _mutex;  // see the header comment
  // Written by cancel (any thread) and resetCancel and the analysis after a stop (the tag reader's
  // thread), read by the analysis's stop predicate; a lone flag that publishes nothing: relaxed.
  std::atomic<bool> _cancelRequested{false};
  ilx::RefPtr<StateMap> _stateMap;
  const QStringList _audioFilePatterns;

  // The tag reader's thread only.
  std::unique_ptr<TagLibReaderImpl> _tagLib;
  std::unique_ptr<FMODReaderImpl> _fmod;     // made on first need
  std::unique_ptr<QTReaderImpl> _quickTime;  // made on first need
  AbstractReader* _current = nullptr;        // one of the three, or null after close
  QString _currentPath;
  QVector<QString> _metainfo;   // by tag number: kTags entries when held, else empty
  QString _metainfoPath;        // the audio file whose metainfo is held
  FileStamp _metainfoStamp;     // its analysis file when read
  bool _metainfoValid = false;  // the held metainfo is the current file's and tag uses it
};

/// The analysis file of an audio file: only the file name's extension becomes ".vkd".
QString vkdPathFor(const QString& audioPath);
/// Whether the audio file has an analysis file.
bool vkdFileExists(const QString& audioPath);
/// The root of the mean of the squares of n values, summed in double precision.
float blockRms(const float* values, int n);
