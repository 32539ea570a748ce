#pragma once
// Turns a track's onset map (the bass onsets of the beat detector) into a beat grid: it walks
// chains of onsets one beat apart, keeps the longest consistent chain, fills its gaps, extends the
// grid to both ends of the track, numbers the beats and finds the downbeat. It owns the resulting
// corrected map and performs the grid-wide edits the beat detector offers.
//
// Threads: a walker is built (or read back) on the loader thread before the beat detector
// publishes it; once published it is not changed any more (the detector edits a copy), so the
// audio thread's queries read it without locks.

#include <cstdint>
#include <memory>

#include "common/analysis/BeatDetectionContext.h"
#include "common/analysis/BeatMap.h"

namespace juce {
class InputStream;
class OutputStream;
}  // namespace juce

class BeatWalker {
public:
  BeatWalker(std::shared_ptr<const BeatMap> onsets, double sampleRate, int32_t trackLength, double tempo,
             int32_t firstBeat, const BeatDetectionContext& context);
  /// A copy to edit, with its own corrected map.
  BeatWalker(const BeatWalker& other);
  BeatWalker& operator=(const BeatWalker&) = delete;

  /// Whether a tempo read from a file can be a grid's: finite, from one beat an hour to one a
  /// millisecond. Anything else is damage, and its beat length would overflow the grid's frame
  /// arithmetic or make its fills endless.
  static bool isUsableTempo(double bpm);
  /// The usable tempos: one beat an hour up to one a millisecond.
  static constexpr double kSlowestBpm = 1.0 / 60.0;
  static constexpr double kFastestBpm = 60000.0;

  double getBpm() const { return _tempo; }
  void setBpm(double bpm) { _tempo = bpm; }
  int32_t getBarOffset() const { return _barOffset; }
  /// Only the beat of the bar counts: the offset is kept modulo 4.
  void setBarOffset(int32_t offset) { _barOffset = (offset % 4 + 4) % 4; }
  /// Back to the downbeat the analysis found.
  void resetBarOffset() { _barOffset = _detectedDownbeat; }
  int32_t firstBeat() const { return _firstBeat; }
  int32_t detectedDownbeat() const { return _detectedDownbeat; }

  /// The grid beat nearest to p, its number and the fraction of a beat from it to p (0 .. 1).
  void beatAt(int32_t p, int32_t* beat, int32_t* number, double* fraction) const;
  BeatMap::Entry findBefore(int32_t p) const { return _corrected->findBefore(p); }
  BeatMap::Entry findAfter(int32_t p) const { return _corrected->findAfter(p); }
  void getBeats(int32_t* records, int32_t room, int32_t* count) const { _corrected->getBeats(records, room, count); }
  int32_t anchorCount(bool recount = false) const { return _corrected->anchorCount(recount); }
  /// Position of grid beat n, -1 beyond the last. Lock-free.
  int32_t getBeatPosition(int32_t n) const { return _corrected->beatPosition(n); }
  const BeatMap& correctedMap() const { return *_corrected; }

  // ---- edits (on an unpublished walker) ----------------------------------------------------------
  void shiftAll(double frames) { _corrected->shiftAll(frames); }
  /// A regular grid at tempo through firstBar.
  void rebuildGrid(double tempo, int32_t firstBar);
  void moveAnchor(int32_t from, int32_t to);
  void setAnchor(int32_t p, bool set) { _corrected->setAnchor(p, set); }
  /// Builds the grid from the onsets at tempo (taken when force is set or it differs by more than
  /// 1 %). A tempo that is not above 0 is logged and leaves the grid empty.
  void build(double tempo, int32_t firstBeat, bool force);

  /// float32 tempo, int32 first beat, int32 detected downbeat, int32 bar offset, corrected map.
  void write(juce::OutputStream& out) const;
  /// Reads what write wrote; false (logged, the grid left empty, the other fields as they were)
  /// when the record is cut short or damaged: a tempo that is not usable, a first beat outside the
  /// track's frames, a detected downbeat outside 0..3, or a corrected map that is not usable or
  /// empty (every grid built for a track holds beats). The bar offset is read modulo 4.
  bool read(juce::InputStream& in);

private:
  double _beatLength() const { return _sampleRate / _tempo * 60.0; }
  bool _hasBeatsAhead(int32_t p, int depth, bool strict, double beatLength) const;
  int32_t _nextBeat(int32_t p, int depth, double beatLength) const;
  /// The bass onset within the tolerance after p - tolerance, or -1.
  int32_t _strongOnsetNear(int32_t p, double beatLength) const;
  int32_t _snapToOnset(int32_t p, double beatLength) const;
  void _alignAround(int32_t p, double beatLength);
  void _walkChains(double beatLength, int32_t* longestStart);
  void _keepBestChain(int32_t longestStart, double beatLength);
  double _regularise(double beatLength);
  void _extend(double beatLength);
  void _number();
  void _smooth();

  std::shared_ptr<const BeatMap> _onsets;
  std::shared_ptr<BeatMap> _corrected;
  double _sampleRate;
  int32_t _trackLength;
  double _tempo;
  int32_t _firstBeat;
  int32_t _barOffset = 0;
  int32_t _detectedDownbeat = 0;
  BeatDetectionContext _context;
};
