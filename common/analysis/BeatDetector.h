#pragma once
// The beat analysis of one track. While the track loader decodes the track, feed splits the sound
// into three bands, finds onsets in each, combines them into bass onsets (the onset map), collects a
// tempo histogram from the distances between onsets and builds the beat grid with a beat walker
// every 30 s of audio and at the end. It writes and reads its part of the analysis file and answers
// the grid queries and edits (BeatGrid) of the deck, its reader and the panel.
//
// Threads: feed and readAnalysis run on the loader thread, edits on the engine thread, queries on
// the audio thread and the engine thread. The grid the queries read is an immutable BeatGrid
// published through _live: a query enters _readers, loads the pointer and reads it without locks or
// allocation. A change (a tempo update of feed, a read analysis, an edit) copies the current grid
// under _changeLock (taken by writers only, never by a query), changes the copy, publishes it and
// frees the old one once the readers that may have loaded it left. The analysis state below the
// grid is the loader thread's alone.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "common/analysis/BPMMap.h"
#include "common/analysis/BeatDetectionContext.h"
#include "common/analysis/BeatGrid.h"
#include "common/analysis/ReaderEpochs.h"

namespace juce {
class InputStream;
class OutputStream;
}  // namespace juce
class BeatDetectorLine;
class BeatMap;

class BeatDetector {
public:
  BeatDetector(double sampleRate, int32_t trackLength, std::shared_ptr<BeatMap> onsets,
               const BeatDetectionContext& context);
  ~BeatDetector();
  BeatDetector(const BeatDetector&) = delete;
  BeatDetector& operator=(const BeatDetector&) = delete;

  // ---- analysis (loader thread) -------------------------------------------------------------------
  /// Analyses count frames (right null for mono); returns early when shouldStop says so. last marks
  /// the track's final slice, which always builds the grid.
  void feed(const float* left, const float* right, int32_t count, const std::function<bool()>& shouldStop, bool last);
  /// float32 detected BPM, float32 analysed BPM, int32 first bar, int32 first bar override, float32
  /// bar offset, the onset map and the walker's record; false (logged) without a walker.
  bool writeAnalysis(juce::OutputStream& out) const;
  /// Reads what writeAnalysis wrote in a file of version; sample selects the rules of samples.
  /// False (logged, nothing published) when the record is cut short or damaged: a detected or
  /// second BPM beyond BeatWalker::isUsableTempo (a detected one that is not a number above 0 reads
  /// as 120), a first bar or override outside the track, a bar offset beyond it, or a beat list
  /// its map or walker refuses.
  bool readAnalysis(juce::InputStream& in, int32_t version, bool sample);

  const std::shared_ptr<BeatMap>& onsetMap() const { return _onsets; }
  const BPMMap& histogram() const { return _histogram; }
  double sampleRate() const { return _sampleRate; }

  // ---- queries (any thread; BeatGrid) ------------------------------------------------------------
  double getBpm() const;
  double getBeatLength() const;
  double getDetectedBpm() const;
  void getBeatInfo(int32_t p, int32_t* beat, int32_t* number, double* fraction) const;
  void getPreviousBeat(int32_t p, int32_t* beat, int32_t* number, double* fraction) const;
  double getBpmAt(int32_t p, bool* valid = nullptr) const;
  double getBeatLengthAt(int32_t p, bool* valid = nullptr) const;
  int32_t getBeatIndexAt(int32_t p) const;
  int32_t getFirstBarPosition() const;
  double getBarOffset() const;
  int32_t getAnchorCount() const;
  void getBeats(int32_t* records, int32_t room, int32_t* count) const;
  int32_t secondsToPosition(double seconds) const;
  /// Runs query on the current grid within a reader's stay.
  template <typename Query>
  auto withGrid(Query query) const {
    ReaderEpochs::Scope reading(_readers);
    return query(*_live.load());
  }

  // ---- edits (engine thread; BeatGrid) -----------------------------------------------------------
  void setFirstBarPosition(int32_t p);
  void setBarOffset(int32_t offset);
  void setBeatAnchor(int32_t p, bool set);
  void moveAnchor(int32_t from, int32_t to);
  void setCorrectedBpm(double bpm);
  void setBpm(double bpm, int32_t firstBar);
  void setGuessedBpm(double bpm);
  void resetTempo();
  void recomputeBpm();

private:
  struct Onset {
    int32_t position = -1;
    double strength = 0.0;
    int32_t type = 0;
  };

  /// Copies the current grid, lets change edit the copy and publishes it.
  void _change(const std::function<void(BeatGrid&)>& change);
  void _blockStep();
  void _commit(const Onset& onset);
  void _tempoUpdate(bool last);

  double _sampleRate;
  int32_t _trackLength;
  std::shared_ptr<BeatMap> _onsets;
  BeatDetectionContext _context;

  // Loader thread only.
  int32_t _blockSize;
  int32_t _framesAnalysed = 0;
  int32_t _nextFullUpdate;
  std::unique_ptr<BeatDetectorLine> _lines[3];
  BPMMap _histogram;
  Onset _ring[3][2];  // per band the onsets of the previous and the current block
  int _ringIndex = 0;
  Onset _pending;
  std::unique_ptr<float[]> _blockLeft, _blockRight;
  int32_t _blockFill = 0;
  bool _blockStereo = false;

  std::mutex _changeLock;              // serialises the writers of the grid (see above)
  std::unique_ptr<BeatGrid> _grid;     // owner of *_live; written under _changeLock
  std::atomic<const BeatGrid*> _live;  // published grid: written under _changeLock, read by queries
  mutable ReaderEpochs _readers;
};
