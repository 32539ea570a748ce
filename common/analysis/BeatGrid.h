#pragma once
// One consistent state of a track's beat grid and the queries and edits on it: the tempo values
// (detected, corrected, analysed), the first bar position and its override, the bar offset in beats
// and the current beat walker. While a corrected BPM is set, or no walker exists, beats lie on a
// regular grid from the first bar; otherwise the walker's grid is used, shifted by the bar offset
// and numbered from the walker's own bar offset.
//
// Threads: the beat detector publishes a grid and never changes it afterwards; queries on it run on
// any thread without locks or allocation. Edits run on an unpublished copy (engine or loader
// thread), which copies the walker before its first change of it.

#include <cstdint>
#include <memory>

#include "common/analysis/BeatWalker.h"

class BeatGrid {
public:
  BeatGrid(double sampleRate, int32_t trackLength) : _sampleRate(sampleRate), _trackLength(trackLength) {}
  /// A copy to edit; it shares the walker until editWalker copies it.
  BeatGrid(const BeatGrid& other);
  BeatGrid& operator=(const BeatGrid&) = delete;

  double sampleRate() const { return _sampleRate; }
  int32_t trackLength() const { return _trackLength; }
  double detectedBpm() const { return _detectedBpm; }
  double correctedBpm() const { return _correctedBpm; }
  double analysedBpm() const { return _analysedBpm; }
  /// The corrected BPM when set, else the detected one.
  double getBpm() const { return _correctedBpm > 0.0 ? _correctedBpm : _detectedBpm; }
  int32_t firstBarPosition() const { return _firstBarPosition; }
  int32_t firstBarOverride() const { return _firstBarOverride; }
  double barOffset() const { return _barOffset; }
  const BeatWalker* walker() const { return _walker.get(); }

  // ---- queries (any thread) ---------------------------------------------------------------------
  /// The beat nearest to p, its number in the bar (0..3) and the fraction of a beat since the
  /// previous beat; zeros before the first analysis.
  void getBeatInfo(int32_t p, int32_t* beat, int32_t* number, double* fraction) const;
  /// The last beat before p.
  void getPreviousBeat(int32_t p, int32_t* beat, int32_t* number, double* fraction) const;
  /// The local tempo at p; valid (when given) turns false before the first analysis.
  double getBpmAt(int32_t p, bool* valid = nullptr) const;
  /// The local beat length in frames; half a second with valid false before the first analysis.
  double getBeatLengthAt(int32_t p, bool* valid = nullptr) const;
  int32_t getBeatIndexAt(int32_t p) const;
  int32_t getFirstBarPosition() const;
  int32_t getAnchorCount() const { return _walker ? _walker->anchorCount() : 0; }
  /// Records (position, number, anchor flag) of the grid for the waveform.
  void getBeats(int32_t* records, int32_t room, int32_t* count) const;
  int32_t secondsToPosition(double seconds) const;

  // ---- edits (on an unpublished copy) --------------------------------------------------------------
  void setDetectedBpm(double bpm) { _detectedBpm = bpm; }
  void setAnalysedBpm(double bpm) { _analysedBpm = bpm; }
  void setFirstBarPositionValue(int32_t position) { _firstBarPosition = position; }
  void setFirstBarOverride(int32_t position) { _firstBarOverride = position; }
  void setBarOffsetValue(double beats) { _barOffset = beats; }
  /// Replaces the walker (a new analysis or one read back).
  void setWalker(std::shared_ptr<BeatWalker> walker) {
    _walker = std::move(walker);
    _walkerOwned = true;
  }
  /// The walker to change; copied first while it may be shared with a published grid. Null
  /// without a walker.
  BeatWalker* editWalker();

  /// -1 clears the override; any other position is wrapped into the first bar.
  void setFirstBarPosition(int32_t p);
  void setBarOffset(int32_t offset);
  void setBeatAnchor(int32_t p, bool set);
  void moveAnchor(int32_t from, int32_t to);
  /// A corrected BPM above 0 replaces the detected one and switches to the regular grid; it is held
  /// between the slowest usable tempo and a beat of one frame, whose beat counts the grid's frame
  /// arithmetic carries. Anything else (0, negative, NaN) returns to the walker's grid.
  void setCorrectedBpm(double bpm);
  void setBpm(double bpm, int32_t firstBar);
  void setGuessedBpm(double bpm);
  void resetTempo() { setBpm(_analysedBpm, getFirstBarPosition()); }
  /// The detected BPM (and the walker's tempo) from the average of the grid's beat distances.
  void recomputeBpm();

private:
  double _beatLength() const { return _sampleRate / getBpm() * 60.0; }
  double _detectedBeatLength() const { return _sampleRate / _detectedBpm * 60.0; }
  int32_t _walkerBarOffset() const { return _walker ? _walker->getBarOffset() : 0; }
  /// The walker's beat at p with the bar offset applied (the walker branch of the queries).
  void _walkerBeat(int32_t p, int32_t* beat, int32_t* number, double* fraction) const;

  double _sampleRate;
  int32_t _trackLength;
  double _detectedBpm = -1.0;
  double _correctedBpm = 0.0;
  double _analysedBpm = 0.0;
  int32_t _firstBarPosition = 0;
  int32_t _firstBarOverride = -1;
  double _barOffset = 0.0;
  std::shared_ptr<const BeatWalker> _walker;
  bool _walkerOwned = false;  // whether _walker is this grid's own copy, free to change
};
