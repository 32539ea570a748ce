#pragma once
// The container of a track's beat analysis: an ordered set of frame positions, each with a value
// and a tag. The onset map holds the bass onsets of the beat detector (value = strength, tag =
// onset type); a beat walker's corrected map holds the beat grid (value 1.0 for beats the grid
// builder set, 0.0 for aligned or evenly placed beats, -1.0 for anchors the user pinned; tag = beat
// number). Entries live in one-second buckets of ten fixed slots, all allocated at construction, so
// queries and inserts touch no allocator; a flat index of all positions serves lookups by number.
//
// Threads: a map is changed by one thread at a time (the loader thread while it analyses, the
// engine thread while it edits a copy); a map that the audio thread can reach is not changed any
// more (grid edits work on a copy that replaces it), so slot reads need no lock. The flat index is
// an immutable array published through _index: rebuildIndex builds the new one, publishes it and
// frees the old one once the readers that may have loaded it left (ReaderEpochs); beatPosition
// reads it without a lock. The anchor count cache is a relaxed atomic (any thread may recount).

#include <atomic>
#include <cstdint>
#include <memory>

#include "common/analysis/ReaderEpochs.h"

namespace juce {
class InputStream;
class OutputStream;
}  // namespace juce

class BeatMap {
public:
  static constexpr int kSlotsPerBucket = 10;
  /// Bytes of one stored entry: int32 position, float32 value, int32 tag.
  static constexpr int kEntryBytes = 12;

  struct Entry {
    int32_t position = -1;  // -1: empty / none found
    double value = 0.0;
    int32_t tag = 0;
  };

  /// A map of lengthSeconds (one bucket per started second) with bucketLength frames per bucket.
  BeatMap(double lengthSeconds, int32_t bucketLength, bool indexEnabled);
  /// A copy to edit: the same entries and settings, with its own index.
  BeatMap(const BeatMap& other);
  BeatMap& operator=(const BeatMap&) = delete;
  ~BeatMap();

  int32_t bucketLength() const { return _bucketLength; }
  int32_t bucketCount() const { return _bucketCount; }
  double lengthSeconds() const { return _lengthSeconds; }
  /// Entries the map can hold at most.
  int32_t capacity() const { return _bucketCount * kSlotsPerBucket; }
  /// The first frame past the buckets: positions from 0 up to it can be held.
  int64_t frameEnd() const { return static_cast<int64_t>(_bucketCount) * _bucketLength; }

  // ---- queries ---------------------------------------------------------------------------------
  /// The last entry with 0 <= position < p.
  Entry findBefore(int32_t p) const;
  /// The first entry with position > p.
  Entry findAfter(int32_t p) const;
  /// The entry nearest to p; exactly between two, the later one.
  Entry nearest(int32_t p) const;
  /// Position of entry n in ascending order, -1 beyond the last. Lock-free (audio thread).
  int32_t beatPosition(int32_t n) const;
  /// Entries with value -1 (anchors); cached, counted again when recount is set.
  int32_t anchorCount(bool recount = false) const;
  /// Up to room / 3 records (position, tag, 1 for an anchor) in ascending order.
  void getBeats(int32_t* records, int32_t room, int32_t* count) const;
  /// Number of entries.
  int32_t size() const;

  // ---- changes ---------------------------------------------------------------------------------
  /// Inserts after the entries at the same position; outside the buckets, or into a full bucket
  /// behind its ten entries, it is ignored; an insert before the tenth entry loses the tenth.
  void insert(int32_t position, double value, int32_t tag);
  /// Removes the entry at exactly position.
  void remove(int32_t position);
  void clear();
  void setIndexEnabled(bool enabled) { _indexEnabled = enabled; }
  /// Publishes a new flat index of all positions (only while the index is enabled).
  void rebuildIndex();
  /// Moves every entry by trunc(x) frames; entries that would leave the buckets are dropped.
  void shiftAll(double x);
  /// Tags 0, 1, 2 ... in order (fromZero), else counting on from the first entry's tag.
  void renumber(bool fromZero);
  /// A regular grid at bpm through firstBar (-1: the first entry), whose beat at firstBar has a tag
  /// divisible by 4. Nothing for bpm <= 0 or a beat shorter than a frame.
  void makeRegular(double bpm, int32_t firstBar);
  /// Moves the beat at from to to and re-spaces the grid between anchors; the change of the bar
  /// offset (add modulo 4). Nothing (0) when to lies past a neighbour of from or past the map, or
  /// beatLength is shorter than a frame: its fills would place beat after beat on one frame
  /// instead of ending at the track's ends.
  int32_t moveBeat(int32_t from, int32_t to, double beatLength);
  /// Pins (set) or releases the beat at p; a released anchor re-spaces the beats between its
  /// neighbouring anchors evenly.
  void setAnchor(int32_t p, bool set);

  // ---- stored form (little-endian) ---------------------------------------------------------------
  /// int32 count N, then N × (int32 position, float32 value, int32 tag); returns N, or -1 when N < 1.
  int32_t write(juce::OutputStream& out) const;
  /// Reads what write wrote, inserting each entry. False, with the map left empty, when the count
  /// is negative, exceeds the bytes left or the map's capacity, or an entry cannot be one this map
  /// wrote: a position outside the buckets or below the one before, a value that is not finite, a
  /// tag below 0 or above kHighestTag.
  bool read(juce::InputStream& in);

  /// The highest tag a stored entry may carry: beat numbers and onset types are far below it, and
  /// it leaves the sums of the grid edits and queries room inside int32.
  static constexpr int32_t kHighestTag = 1 << 30;

private:
  struct FlatIndex {
    explicit FlatIndex(int32_t capacity) : positions(new int32_t[capacity]) {}
    int32_t count = 0;
    std::unique_ptr<int32_t[]> positions;
  };

  int32_t _bucketOf(int32_t position) const;
  void _publishIndex(FlatIndex* index);
  /// The global slot numbers of used entries, visited in order.
  template <typename Visit>
  void _forEach(Visit visit) const;

  double _lengthSeconds;
  int32_t _bucketLength;
  int32_t _bucketCount;
  std::unique_ptr<Entry[]> _slots;
  int32_t _highestUsed = -1;
  bool _indexEnabled;

  std::atomic<FlatIndex*> _index{nullptr};  // see the header comment
  mutable ReaderEpochs _indexReaders;
  mutable std::atomic<int32_t> _anchorCount{-1};  // -1: not counted
};
