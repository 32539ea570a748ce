/*
 * Keeps entries in fixed ten-slot buckets, finds them by position, and re-spaces a beat grid
 * around its anchors. A position divided by the bucket length picks the bucket, and entries stay
 * packed and ascending inside it, so one pass over the slots meets them in order. The larger edits
 * are built from insert and remove, with the index switched off meanwhile so that it is rebuilt
 * once at the end. Searches by position read the slots, while beatPosition reads the published
 * index and sees an edit only after a rebuild.
 */
#include "common/analysis/BeatMap.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double kAnchor = -1.0;

}  // namespace

// The initialisers rely on the member order in the class: the bucket count needs the clamped
// length, and the slots need the bucket count. A length of 180.5 gives 181 buckets, a length of 0
// still one. The bucket length is at least 1 because positions are divided by it.
BeatMap::BeatMap(double lengthSeconds, int32_t bucketLength, bool indexEnabled)
    : _lengthSeconds(std::max(0.0, lengthSeconds)),
      _bucketLength(std::max(1, bucketLength)),
      _bucketCount(static_cast<int32_t>(_lengthSeconds) + 1),
      _slots(new Entry[static_cast<size_t>(_bucketCount) * kSlotsPerBucket]),
      _indexEnabled(indexEnabled) {}

// The index pointer is not copied, as both maps would then delete the same array. It starts null
// and is filled from the copied slots.
BeatMap::BeatMap(const BeatMap& other)
    : _lengthSeconds(other._lengthSeconds),
      _bucketLength(other._bucketLength),
      _bucketCount(other._bucketCount),
      _slots(new Entry[static_cast<size_t>(_bucketCount) * kSlotsPerBucket]),
      _highestUsed(other._highestUsed),
      _indexEnabled(other._indexEnabled),
      _anchorCount(other._anchorCount.load(std::memory_order_relaxed)) {
  std::copy(other._slots.get(), other._slots.get() + capacity(), _slots.get());
  rebuildIndex();
}

BeatMap::~BeatMap() {
  delete _index.load();
}

// The clamp lets queries ask about positions outside the map. insert and remove test the range
// themselves, since a clamped position would land in the wrong bucket.
int32_t BeatMap::_bucketOf(int32_t position) const {
  return std::clamp(position / _bucketLength, 0, _bucketCount - 1);
}

template <typename Visit>
void BeatMap::_forEach(Visit visit) const {
  for (int32_t slot = 0; slot <= _highestUsed; ++slot)
    if (_slots[slot].position != -1)
      visit(slot);
}

// ---- queries -----------------------------------------------------------------------------------

BeatMap::Entry BeatMap::findBefore(int32_t p) const {
  // Starts at the last slot of p's own bucket, because later buckets hold only positions above p,
  // and walks down through the earlier ones.
  for (int32_t slot = (_bucketOf(p) + 1) * kSlotsPerBucket - 1; slot >= 0; --slot) {
    const Entry& entry = _slots[slot];
    if (entry.position >= 0 && entry.position < p)
      return entry;
  }
  return Entry{};
}

BeatMap::Entry BeatMap::findAfter(int32_t p) const {
  for (int32_t slot = _bucketOf(p) * kSlotsPerBucket; slot <= _highestUsed; ++slot) {
    const Entry& entry = _slots[slot];
    if (entry.position != -1 && entry.position > p)
      return entry;
  }
  return Entry{};
}

BeatMap::Entry BeatMap::nearest(int32_t p) const {
  // Shifting by one makes both searches include p itself. With beats at 100 and 200, p = 150 is 50
  // from each and gives 200. On an empty map the empty entry comes back.
  const Entry before = findBefore(p + 1);
  const Entry after = findAfter(p - 1);
  if (before.position == -1)
    return after;
  if (after.position == -1)
    return before;
  return p - before.position >= after.position - p ? after : before;
}

int32_t BeatMap::beatPosition(int32_t n) const {
  // The scope must open before the pointer is loaded: _publishIndex waits for readers before it
  // deletes the old array, and a pointer loaded earlier would not be covered.
  ReaderEpochs::Scope reading(_indexReaders);
  const FlatIndex* index = _index.load();
  if (!index || n < 0 || n >= index->count || n >= capacity() - 1)
    return -1;
  return index->positions[n];
}

int32_t BeatMap::anchorCount(bool recount) const {
  // insert, remove and clear leave this cached number alone; setAnchor and makeRegular update it.
  int32_t count = _anchorCount.load(std::memory_order_relaxed);
  if (count != -1 && !recount)
    return count;
  count = 0;
  _forEach([&](int32_t slot) { count += _slots[slot].value == kAnchor; });
  _anchorCount.store(count, std::memory_order_relaxed);
  return count;
}

void BeatMap::getBeats(int32_t* records, int32_t room, int32_t* count) const {
  int32_t written = 0;
  // room counts int32 values, not records: a room of 8 holds two records.
  const int32_t most = room / 3;
  _forEach([&](int32_t slot) {
    if (written >= most)
      return;
    const Entry& entry = _slots[slot];
    records[3 * written] = entry.position;
    records[3 * written + 1] = entry.tag;
    records[3 * written + 2] = entry.value == kAnchor ? 1 : 0;
    ++written;
  });
  *count = written;
}

int32_t BeatMap::size() const {
  int32_t n = 0;
  _forEach([&](int32_t) { ++n; });
  return n;
}

// ---- changes -----------------------------------------------------------------------------------

void BeatMap::insert(int32_t position, double value, int32_t tag) {
  if (position < 0 || position / _bucketLength >= _bucketCount)
    return;
  const int32_t first = position / _bucketLength * kSlotsPerBucket;
  int32_t slot = first;
  while (slot < first + kSlotsPerBucket && _slots[slot].position != -1 && _slots[slot].position <= position)
    ++slot;
  if (slot == first + kSlotsPerBucket)
    return;
  int32_t last = slot;
  // Finds the end of the run to move. With 10, 20 and 30 in slots 0 to 2 and 15 to insert, slot is
  // 1 and last becomes 3: 30 goes to slot 3, 20 to slot 2, and 15 takes slot 1.
  while (last < first + kSlotsPerBucket - 1 && _slots[last].position != -1)
    ++last;
  // Slots slot .. last - 1 move up one; the entry in the bucket's tenth slot, if any, is lost.
  for (int32_t k = last; k > slot; --k)
    _slots[k] = _slots[k - 1];
  _slots[slot] = Entry{position, value, tag};
  _highestUsed = std::max(_highestUsed, last);
  rebuildIndex();
}

void BeatMap::remove(int32_t position) {
  if (position < 0 || position / _bucketLength >= _bucketCount)
    return;
  const int32_t first = position / _bucketLength * kSlotsPerBucket;
  for (int32_t slot = first; slot < first + kSlotsPerBucket; ++slot) {
    if (_slots[slot].position != position)
      continue;
    // Keeps the bucket packed from its first slot, which insert relies on when it stops at the
    // first empty one. _highestUsed is not lowered: it is an upper bound, and scans skip empty
    // slots.
    for (int32_t k = slot; k < first + kSlotsPerBucket - 1; ++k)
      _slots[k] = _slots[k + 1];
    _slots[first + kSlotsPerBucket - 1] = Entry{};
    rebuildIndex();
    return;
  }
}

void BeatMap::clear() {
  std::fill(_slots.get(), _slots.get() + capacity(), Entry{});
  _highestUsed = -1;
  _publishIndex(nullptr);
}

void BeatMap::rebuildIndex() {
  if (!_indexEnabled)
    return;
  auto* index = new FlatIndex(capacity());
  _forEach([&](int32_t slot) { index->positions[index->count++] = _slots[slot].position; });
  _publishIndex(index);
}

void BeatMap::_publishIndex(FlatIndex* index) {
  // Readers arriving after the exchange get the new array, so the wait only has to cover those
  // that may still hold the old one.
  FlatIndex* old = _index.exchange(index);
  if (!old)
    return;
  _indexReaders.synchronize();
  delete old;
}

void BeatMap::shiftAll(double x) {
  // Every entry moves at once, so a shift of any size keeps the order and loses no entry.
  std::vector<Entry> entries;
  _forEach([&](int32_t slot) { entries.push_back(_slots[slot]); });
  const bool indexEnabled = _indexEnabled;
  _indexEnabled = false;
  std::fill(_slots.get(), _slots.get() + capacity(), Entry{});
  _highestUsed = -1;
  // A shift beyond the buckets drops every entry; clamping first keeps the cast defined.
  const double range = static_cast<double>(frameEnd());
  // The cast drops the fraction: -1500.7 shifts by -1500, so an entry at 2000 lands on 500 and one
  // at 1000 is dropped. NaN and infinity shift by 0.
  const int64_t shift = std::isfinite(x) ? static_cast<int64_t>(std::clamp(x, -range, range)) : 0;
  for (const Entry& entry : entries) {
    const int64_t moved = entry.position + shift;
    if (moved >= 0 && moved < frameEnd())
      insert(static_cast<int32_t>(moved), entry.value, entry.tag);
  }
  _indexEnabled = indexEnabled;
  rebuildIndex();
}

void BeatMap::renumber(bool fromZero) {
  int32_t tag = 0;
  bool first = true;
  // Without fromZero, tags 2, 7, 9 become 2, 3, 4. Positions do not change, so the index stays
  // valid.
  _forEach([&](int32_t slot) {
    if (first && !fromZero)
      tag = _slots[slot].tag;
    first = false;
    _slots[slot].tag = tag++;
  });
}

void BeatMap::makeRegular(double bpm, int32_t firstBar) {
  const double beatLength = _bucketLength / bpm * 60.0;
  // Negated comparisons also turn NaN away.
  if (!(bpm > 0.0) || !(beatLength >= 1.0))
    return;
  _indexEnabled = false;
  // Has to be read before clear() empties the map.
  const int32_t c = firstBar == -1 ? findAfter(-1).position : firstBar;
  clear();
  // e counts the whole beats before c, and start is the remainder. At 44100 frames per bucket and
  // 120 bpm a beat has 22050 frames, so c = 50000 gives e = 2 and start = 5900. With firstBar
  // given, the first tag is then 2 and the beat at 50000 gets tag 4.
  const int32_t e = static_cast<int32_t>(c / beatLength);
  const double start = c - beatLength * e;
  int32_t tag = firstBar == -1 ? 0 : 4 - (e % 4 + 4) % 4;
  const double end = _bucketLength * _lengthSeconds;
  for (int64_t k = 0;; ++k) {
    // Multiplying instead of summing keeps rounding errors from building up along the track.
    const double position = start + k * beatLength;
    if (position >= end)
      break;
    insert(static_cast<int32_t>(position), 0.0, tag++);
  }
  _indexEnabled = true;
  _anchorCount.store(0, std::memory_order_relaxed);
  renumber(false);
  rebuildIndex();
}

void BeatMap::setAnchor(int32_t p, bool set) {
  _indexEnabled = false;
  const Entry d = nearest(p);
  // Acts only on a beat exactly at p whose state changes, so pinning twice does not count the
  // anchor twice.
  if (d.position == p && set != (d.value == kAnchor)) {
    remove(p);
    insert(p, set ? kAnchor : 0.0, d.tag);
    const int32_t known = _anchorCount.load(std::memory_order_relaxed);
    if (known != -1)
      _anchorCount.store(std::max(0, known + (set ? 1 : -1)), std::memory_order_relaxed);
    if (!set) {
      // The released beat and those up to the neighbouring anchors (or the ends) are spaced evenly.
      Entry a = findBefore(p);
      std::vector<int32_t> removed;
      // Collected from p outwards, so the last element is the earliest entry, which the pop below
      // relies on.
      while (a.position != -1 && a.value != kAnchor) {
        removed.push_back(a.position);
        a = findBefore(a.position);
      }
      if (a.position == -1) {
        a = removed.empty() ? Entry{p, 0.0, d.tag} : findAfter(-1);
        if (!removed.empty())
          removed.pop_back();  // the first entry stays where it is
      }
      Entry b = findAfter(p);
      std::vector<int32_t> later;
      while (b.position != -1 && b.value != kAnchor) {
        later.push_back(b.position);
        b = findAfter(b.position);
      }
      if (b.position == -1) {
        b = later.empty() ? Entry{p, 0.0, d.tag} : Entry{later.back(), 0.0, 0};
        if (!later.empty())
          later.pop_back();  // the last entry stays where it is
      }
      removed.insert(removed.end(), later.begin(), later.end());
      if (p != a.position && p != b.position)
        removed.push_back(p);
      for (int32_t position : removed)
        remove(position);
      // k beats make k + 1 equal gaps. With anchors at 0 and 400 and beats at 90, 200 and 310, k
      // is 3 and the new beats lie at 100, 200 and 300.
      const int64_t k = static_cast<int64_t>(removed.size());
      for (int64_t i = 1; i <= k; ++i)
        insert(static_cast<int32_t>(a.position + i * (b.position - a.position) / (k + 1)), 0.0,
               a.tag + static_cast<int32_t>(i));
    }
  }
  _indexEnabled = true;
  rebuildIndex();
}

int32_t BeatMap::moveBeat(int32_t a, int32_t b, double beatLength) {
  const Entry before = findBefore(a);
  const Entry after = findAfter(a);
  if (static_cast<int64_t>(b) > static_cast<int64_t>(_bucketCount) * _bucketLength ||
      (before.position != -1 && before.position >= b) || (after.position != -1 && after.position <= b) ||
      !(beatLength >= 1.0))
    return 0;
  _indexEnabled = false;
  // Counts modulo 4: a beat lost at the front adds 3, the same as -1, and a beat gained there adds
  // 1. Two lost and three gained give 9, a change of 1.
  int32_t result = 0;
  const Entry moved = nearest(a);
  remove(moved.position);
  insert(b, moved.value, moved.tag);
  const bool anchor = moved.value == kAnchor;
  const int32_t delta = b - moved.position;
  const double end = _bucketLength * _lengthSeconds;

  // Backwards to the previous anchor.
  int32_t n = 0;
  Entry p = findBefore(b);
  while (p.position != -1 && p.value != kAnchor) {
    ++n;
    p = findBefore(p.position);
  }
  std::vector<Entry> entries;
  const auto collect = [&](int32_t from, int32_t to) {  // entries strictly between from and to
    entries.clear();
    for (Entry e = findAfter(from); e.position != -1 && e.position < to; e = findAfter(e.position))
      entries.push_back(e);
  };
  if (p.position != -1) {
    // Between two fixed ends the number of beats stays and only the spacing changes. An anchor at
    // 0, two beats and b = 330 give a step of 110 and beats at 110 and 220.
    collect(p.position, b);
    for (const Entry& e : entries)
      remove(e.position);
    const double step = static_cast<double>(b - p.position) / (n + 1);
    for (int32_t k = 1; k <= n; ++k)
      insert(static_cast<int32_t>(p.position + k * step), 0.0, p.tag + k);
  } else if (anchor) {
    // A pinned beat with no anchor before it carries the front along by delta. All of it is
    // removed before any beat goes back, so shifted and unshifted beats cannot mix.
    collect(-1, b);
    for (const Entry& e : entries)
      remove(e.position);
    for (const Entry& e : entries) {
      if (e.position + delta <= 0)
        result += 3;
      else
        insert(e.position + delta, e.value, e.tag);
    }
    for (int32_t earliest = findAfter(-1).position; earliest > beatLength; earliest = findAfter(-1).position) {
      insert(static_cast<int32_t>(earliest - beatLength), 1.0, 0);
      ++result;
    }
    renumber(true);
  } else {
    // Neither the moved beat nor one before it is pinned, so the front is laid out anew, with the
    // spacing up to the next anchor or, without one, beatLength.
    collect(-1, b);
    for (const Entry& e : entries)
      remove(e.position);
    result += 3 * static_cast<int32_t>(entries.size());
    int32_t counted = 0;
    Entry q = findAfter(b);
    while (q.position != -1 && q.value != kAnchor) {
      ++counted;
      q = findAfter(q.position);
    }
    const double step = q.position == -1 ? beatLength : static_cast<double>(q.position - b) / (counted + 1);
    for (double position = b; position > step;) {
      position -= step;
      insert(static_cast<int32_t>(position), 1.0, 0);
      ++result;
    }
    renumber(true);
    renumber(true);
  }

  // Forwards to the next anchor.
  int32_t later = 0;
  Entry q = findAfter(b);
  while (q.position != -1 && q.value != kAnchor) {
    ++later;
    q = findAfter(q.position);
  }
  if (q.position != -1) {
    if (later > 0) {
      collect(b, q.position);
      for (const Entry& e : entries)
        remove(e.position);
      // Taken from the map and not from moved.tag, which the renumbering above may have made
      // stale.
      const int32_t tag = nearest(b).tag;
      const double step = static_cast<double>(q.position - b) / (later + 1);
      for (int32_t k = 1; k <= later; ++k)
        insert(static_cast<int32_t>(b + k * step), 0.0, tag + k);
    }
  } else {
    // With no anchor ahead, a pinned beat takes the later ones along by delta and the fill goes on
    // behind the last of them. Otherwise the tail is laid out anew from b, with the spacing of the
    // stretch before it if an anchor stands there.
    collect(b, INT32_MAX);
    for (const Entry& e : entries)
      remove(e.position);
    double position = b;
    if (anchor)
      for (const Entry& e : entries) {
        insert(e.position + delta, e.value, e.tag);
        position = e.position + delta;
      }
    const double step = anchor || p.position == -1 ? beatLength : static_cast<double>(b - p.position) / (n + 1);
    for (position += step; position < end; position += step)
      insert(static_cast<int32_t>(position), 1.0, 0);
    renumber(true);
  }
  _indexEnabled = true;
  rebuildIndex();
  return result;
}

// ---- stored form -------------------------------------------------------------------------------

int32_t BeatMap::write(juce::OutputStream& out) const {
  const int32_t n = size();
  // An empty map still writes its count of 0, which read accepts.
  out.writeInt(n);
  _forEach([&](int32_t slot) {
    out.writeInt(_slots[slot].position);
    out.writeFloat(static_cast<float>(_slots[slot].value));
    out.writeInt(_slots[slot].tag);
  });
  return n < 1 ? -1 : n;
}

bool BeatMap::read(juce::InputStream& in) {
  if (in.getNumBytesRemaining() < 4)
    return false;
  const int32_t n = in.readInt();
  // A count from a damaged or hostile file would otherwise mean billions of inserts.
  if (n < 0 || n > capacity() || static_cast<int64_t>(n) * kEntryBytes > in.getNumBytesRemaining())
    return false;
  const bool indexEnabled = _indexEnabled;
  _indexEnabled = false;
  bool usable = true;
  // Starting from 0 rejects a negative first position too. Equal positions pass, and insert keeps
  // them in their stored order.
  int32_t previous = 0;
  for (int32_t k = 0; k < n && usable; ++k) {
    const int32_t position = in.readInt();
    const float value = in.readFloat();
    const int32_t tag = in.readInt();
    // Entries were written in ascending order from inside the buckets; anything else is damage
    // whose numbers would reach the grid's arithmetic.
    usable = position >= previous && position < frameEnd() && std::isfinite(value) && tag >= 0 && tag <= kHighestTag;
    if (usable)
      insert(position, value, tag);
    previous = position;
  }
  _indexEnabled = indexEnabled;
  if (!usable) {
    clear();
    return false;
  }
  rebuildIndex();
  return true;
}
