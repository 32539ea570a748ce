/*
 * Turns a track's onsets into a beat grid and keeps it with its tempo, first beat and bar offset.
 * build runs its stages in a fixed order: it walks chains of onsets about a beat apart, keeps the
 * chain with the most entries, fills its gaps, extends it to both ends of the track, then numbers
 * and smooths the beats. The stages hand their results on through _corrected and _tempo, which
 * _regularise and _number may re-estimate. Until _number runs, a tag in _corrected is no beat
 * number but mostly the number of a chain.
 */
#include "common/analysis/BeatWalker.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int32_t kWalkerBassOnset = 1;
/// More counted beats than this re-estimate the tempo from the chain while regularising.
constexpr int kRegulariseRecount = 16;
/// More beats than this re-estimate the tempo from the whole grid after numbering.
constexpr int kNumberRecount = 200;
constexpr int kSmoothingPasses = 10;

/// A frame position from a double, kept inside int32.
int32_t frameAt(double position) {
  // Casting a double outside the int32 range is undefined in C++, so the value is clamped first.
  return static_cast<int32_t>(std::clamp(position, -2147483647.0, 2147483647.0));
}

}  // namespace

// The grid gets one second per bucket and stays empty until build, rebuildGrid or read fills it. A
// sample rate of 0 or below gives a length of 0 instead of a division by zero.
BeatWalker::BeatWalker(std::shared_ptr<const BeatMap> onsets, double sampleRate, int32_t trackLength, double tempo,
                       int32_t firstBeat, const BeatDetectionContext& context)
    : _onsets(std::move(onsets)),
      _corrected(std::make_shared<BeatMap>(sampleRate > 0.0 ? trackLength / sampleRate : 0.0,
                                           static_cast<int32_t>(sampleRate), true)),
      _sampleRate(sampleRate),
      _trackLength(trackLength),
      _tempo(tempo),
      _firstBeat(firstBeat),
      _context(context) {}

bool BeatWalker::isUsableTempo(double bpm) {
  // NaN fails both comparisons and so counts as unusable.
  return bpm >= kSlowestBpm && bpm <= kFastestBpm;
}

// The onsets are shared because they are read-only here; the grid is copied, so edits do not reach
// the original.
BeatWalker::BeatWalker(const BeatWalker& other)
    : _onsets(other._onsets),
      _corrected(std::make_shared<BeatMap>(*other._corrected)),
      _sampleRate(other._sampleRate),
      _trackLength(other._trackLength),
      _tempo(other._tempo),
      _firstBeat(other._firstBeat),
      _barOffset(other._barOffset),
      _detectedDownbeat(other._detectedDownbeat),
      _context(other._context) {}

void BeatWalker::beatAt(int32_t p, int32_t* beat, int32_t* number, double* fraction) const {
  const BeatMap::Entry entry = _corrected->nearest(p);
  *beat = entry.position == -1 ? _firstBeat : entry.position;
  *number = entry.position == -1 ? 0 : entry.tag;
  // Negative when the nearest beat lies ahead of p. With a beat of 22050 frames and the nearest
  // one at 44100, p = 40000 gives -0.186, which becomes 0.814; beat and number still name the
  // later beat.
  double f = (p - *beat) / _beatLength();
  if (f < 0.0)
    f += 1.0;
  *fraction = f;
}

void BeatWalker::rebuildGrid(double tempo, int32_t firstBar) {
  _corrected->makeRegular(tempo, firstBar);
  _tempo = tempo;
}

void BeatWalker::moveAnchor(int32_t from, int32_t to) {
  const int32_t change = _corrected->moveBeat(from, to, _beatLength());
  // Stays within 0 to 3: an offset of 1 and a change of 6 give 3.
  _barOffset = ((_barOffset + change) % 4 + 4) % 4;
}

// ---- onset helpers ---------------------------------------------------------------------------------

bool BeatWalker::_hasBeatsAhead(int32_t p, int depth, bool strict, double beatLength) const {
  // With 10 percent and a beat of 20000 frames the window runs from 18000 to 22000 frames after p.
  // A depth of 2 asks for a second onset one such window after the first. If an onset in the
  // window leads nowhere, the next one in it is tried.
  const double variance = _context.variancePercent / 100.0;
  const int32_t lo = frameAt(p + (1.0 - variance) * beatLength);
  const int32_t hi = frameAt(p + (1.0 + variance) * beatLength);
  for (BeatMap::Entry e = _onsets->findAfter(p); e.position != -1 && e.position <= hi;
       e = _onsets->findAfter(e.position)) {
    if (e.tag != kWalkerBassOnset)
      continue;
    if (e.position >= lo) {
      if (depth < 2 || _hasBeatsAhead(e.position, depth - 1, strict, beatLength))
        return true;
    } else if (strict) {
      return false;
    }
  }
  return false;
}

int32_t BeatWalker::_nextBeat(int32_t p, int depth, double beatLength) const {
  const double variance = _context.variancePercent / 100.0;
  const int32_t lo = frameAt(p + (1.0 - variance) * beatLength);
  const int32_t hi = frameAt(p + (1.0 + variance) * beatLength);
  const int64_t expected = frameAt(p + beatLength);
  // findAfter is strict, so lo - 1 lets an onset exactly at lo through; p as the lower bound keeps
  // the walk going forwards.
  for (BeatMap::Entry e = _onsets->findAfter(std::max(p, lo - 1)); e.position != -1 && e.position <= hi;
       e = _onsets->findAfter(e.position)) {
    if (e.tag != kWalkerBassOnset || e.position < lo)
      continue;
    // Takes up half of the deviation, so a single early or late onset pulls the walk less: 20000
    // expected and an onset at 21000 give 20500.
    const int32_t middle = static_cast<int32_t>((expected + e.position) / 2);
    if (depth <= 0 || _nextBeat(middle, depth - 1, beatLength) != -1)
      return middle;
  }
  return -1;
}

int32_t BeatWalker::_strongOnsetNear(int32_t p, double beatLength) const {
  const double tolerance = beatLength * _context.variancePercent / 100.0;
  // Looks at the first onset in the window and no further: if that one has another tag, the result
  // is -1. Both ends are open, so a tolerance of 2000 accepts an onset 1999 frames away but not
  // one 2000 away.
  const BeatMap::Entry onset = _onsets->findAfter(frameAt(p - tolerance));
  if (onset.position != -1 && onset.position < frameAt(p + tolerance) && onset.tag == kWalkerBassOnset)
    return onset.position;
  return -1;
}

int32_t BeatWalker::_snapToOnset(int32_t p, double beatLength) const {
  const int32_t onset = _strongOnsetNear(p, beatLength);
  return onset == -1 ? p : onset;
}

// ---- build -----------------------------------------------------------------------------------------

void BeatWalker::build(double tempo, int32_t firstBeat, bool force) {
  _corrected->setIndexEnabled(false);
  // A tempo within 1 percent of the present one is not taken over unless forced: from 120, a build
  // with 121 keeps 120 and one with 122 changes it.
  if (force || !(_tempo > 0.0) || std::abs(tempo - _tempo) > 0.01 * std::abs(_tempo))
    _tempo = tempo;
  _firstBeat = firstBeat;
  // Happens before the tempo test, so a refused build leaves an empty grid and not the old one.
  _corrected->clear();
  const double beatLength = _tempo > 0.0 ? _beatLength() : 0.0;
  // A tempo of 0 or below (or one so low that a beat is longer than int32 frames) has no grid:
  // its beat length would make the walks below endless.
  if (!(beatLength >= 1.0 && beatLength < 1e9) || !_onsets) {
    _context.warn(QStringLiteral("BeatWalker: no grid at tempo %1").arg(_tempo));
    _corrected->setIndexEnabled(true);
    _corrected->rebuildIndex();
    return;
  }
  int32_t longestStart = -1;
  _walkChains(beatLength, &longestStart);
  if (longestStart != -1)
    _keepBestChain(longestStart, beatLength);
  const double regular = _regularise(beatLength);
  _extend(regular);
  _number();
  _smooth();
  _corrected->setIndexEnabled(true);
  _corrected->rebuildIndex();
}

void BeatWalker::_walkChains(double beatLength, int32_t* longestStart) {
  int32_t chain = 0;
  int32_t longest = 0;
  const int32_t step = frameAt(beatLength);
  BeatMap::Entry u = _onsets->findAfter(0);
  while (u.position != -1) {
    if (u.tag != kWalkerBassOnset || !_hasBeatsAhead(u.position, 2, false, beatLength)) {
      u = _onsets->findAfter(u.position);
      continue;
    }
    int32_t q = u.position;
    int32_t length = 0;
    // Looking from one beat further on as well lets the walk bridge a missing onset. The sum is
    // made in double because q + step could overflow int32.
    while (_hasBeatsAhead(q, 1, false, beatLength) || _hasBeatsAhead(frameAt(double(q) + step), 1, false, beatLength)) {
      _corrected->insert(q, 1.0, chain);
      ++length;
      const int32_t next = _nextBeat(q, 0, beatLength);
      q = next == -1 ? frameAt(q + beatLength) : next;
    }
    if (length > longest) {
      longest = length;
      *longestStart = u.position;
    }
    ++chain;
    // Goes on behind the walk, so the onsets it passed start no chains of their own.
    u = _onsets->findAfter(std::max(q, u.position));
  }
}

void BeatWalker::_alignAround(int32_t p, double beatLength) {
  const BeatMap::Entry a = _corrected->nearest(p);
  if (a.position == -1)
    return;
  const auto aligned = [&](const BeatMap::Entry& d, int32_t c, double low, double high) {
    if (!(d.value > 0.0))
      return false;
    if (d.tag == a.tag)
      return true;
    // Tests how close the distance is to a whole number of beats. 2.06 beats pass going backwards,
    // where 0.08 is allowed, and fail going forwards, where the limit is 0.05.
    const double beats = std::abs(d.position - c) / beatLength;
    const double fraction = beats - std::floor(beats);
    return fraction < low || fraction > high;
  };
  const auto realign = [&](const BeatMap::Entry& d) {
    _corrected->remove(d.position);
    _corrected->insert(d.position, 0.0, a.tag);
  };
  int32_t c = a.position;
  for (BeatMap::Entry d = _corrected->findBefore(a.position); d.position != -1; d = _corrected->findBefore(d.position))
    if (aligned(d, c, 0.08, 0.92)) {
      realign(d);
      // The next distance is measured from the entry just accepted, so a slight tempo drift does
      // not add up.
      c = d.position;
    }
  c = a.position;
  for (BeatMap::Entry d = _corrected->findAfter(a.position); d.position != -1; d = _corrected->findAfter(d.position))
    if (aligned(d, c, 0.05, 0.95)) {
      realign(d);
      c = d.position;
    }
}

void BeatWalker::_keepBestChain(int32_t longestStart, double beatLength) {
  const int32_t start = _corrected->nearest(longestStart).position;
  _alignAround(start, beatLength);
  // Entries that the longest chain did not take up become centres themselves, so chains that fit
  // each other merge before they are counted.
  for (BeatMap::Entry d = _corrected->findBefore(start); d.position != -1; d = _corrected->findBefore(d.position))
    if (d.value != 0.0)
      _alignAround(d.position, beatLength);
  for (BeatMap::Entry d = _corrected->findAfter(start); d.position != -1; d = _corrected->findAfter(d.position))
    if (d.value != 0.0)
      _alignAround(d.position, beatLength);

  int32_t highest = -1;
  for (BeatMap::Entry d = _corrected->findAfter(-1); d.position != -1; d = _corrected->findAfter(d.position))
    highest = std::max(highest, d.tag);
  std::vector<int32_t> counts(static_cast<size_t>(highest + 1), 0);
  for (BeatMap::Entry d = _corrected->findAfter(-1); d.position != -1; d = _corrected->findAfter(d.position))
    if (d.tag >= 0)
      ++counts[d.tag];
  // After merging, the winner need not be the longest walk. On a tie the lowest tag wins, as
  // max_element returns the first maximum.
  const int32_t best = static_cast<int32_t>(std::max_element(counts.begin(), counts.end()) - counts.begin());
  std::vector<int32_t> others;
  for (BeatMap::Entry d = _corrected->findAfter(-1); d.position != -1; d = _corrected->findAfter(d.position))
    if (d.tag != best)
      others.push_back(d.position);
  for (int32_t position : others)
    _corrected->remove(position);
}

double BeatWalker::_regularise(double beatLength) {
  BeatMap::Entry w = _corrected->findAfter(-1);
  if (w.position == -1)
    return beatLength;
  const int32_t first = w.position;
  int32_t last = first;
  int count = 1;
  for (BeatMap::Entry t = _corrected->findAfter(w.position); t.position != -1; t = _corrected->findAfter(t.position)) {
    const int32_t gap = t.position - w.position;
    if (!(gap >= 0.5 * beatLength && gap < 1.5 * beatLength)) {
      // Rounds the gap to whole beats and takes one off. A gap of 61000 at 20000 per beat gives 2
      // missing beats, at offsets 20500 and 41000 before snapping, which leaves one plain beat
      // before t. A gap below half a beat gives 0 and inserts nothing.
      const int32_t missing = static_cast<int32_t>(gap / beatLength - 1.0 + 0.5);
      for (int32_t k = 1; k <= missing; ++k) {
        const int64_t offset = static_cast<int64_t>(k) * (gap - static_cast<int64_t>(beatLength)) / missing;
        _corrected->insert(_snapToOnset(frameAt(double(w.position) + offset), beatLength), 1.0, 0);
        ++count;
      }
    }
    ++count;
    last = t.position;
    w = t;
  }
  if (count > kRegulariseRecount) {
    // The span holds one gap fewer than beats. An end misplaced by 1000 frames shifts the average
    // by 10 frames with 101 beats but by 500 with 3, so short chains are left out.
    beatLength = static_cast<double>(last - first) / (count - 1);
    _tempo = _sampleRate / beatLength * 60.0;
  }
  return beatLength;
}

void BeatWalker::_extend(double beatLength) {
  const BeatMap::Entry first = _corrected->findAfter(-1);
  if (first.position == -1) {
    for (double position = 0.0; position < _trackLength; position += beatLength)
      _corrected->insert(_snapToOnset(frameAt(position), beatLength), 1.0, 0);
    return;
  }
  const int32_t last = _corrected->findBefore(INT32_MAX).position;
  // Steps on from the unsnapped position, so snapping one beat does not displace the next.
  for (double position = first.position - beatLength; position >= 0.0; position -= beatLength)
    _corrected->insert(_snapToOnset(frameAt(position), beatLength), 1.0, 0);
  for (double position = last + beatLength; position < _trackLength; position += beatLength)
    _corrected->insert(_snapToOnset(frameAt(position), beatLength), 1.0, 0);
}

void BeatWalker::_number() {
  const double beatLength = _beatLength();
  int32_t k = 0;
  bool downbeatFound = false;
  int32_t first = -1;
  int32_t last = -1;
  for (BeatMap::Entry d = _corrected->findAfter(-1); d.position != -1; d = _corrected->findAfter(d.position)) {
    // The walk goes on by position, so replacing the entry under it does no harm.
    _corrected->remove(d.position);
    _corrected->insert(d.position, d.value, k);
    // The first beat with a bass onset nearby sets the offset: beat 6 gives 2. If none has one,
    // both fields keep their earlier values.
    if (!downbeatFound && _strongOnsetNear(d.position, beatLength) != -1) {
      downbeatFound = true;
      _detectedDownbeat = k % 4;
      _barOffset = _detectedDownbeat;
    }
    if (first == -1)
      first = d.position;
    last = d.position;
    ++k;
  }
  if (first != -1)
    _firstBeat = first;
  if (k > kNumberRecount)
    _tempo = _sampleRate / (static_cast<double>(last - first) / (k - 1)) * 60.0;
}

void BeatWalker::_smooth() {
  for (int pass = 0; pass < kSmoothingPasses; ++pass) {
    BeatMap::Entry a = _corrected->findAfter(-1);
    if (a.position == -1)
      return;
    BeatMap::Entry b = _corrected->findAfter(a.position);
    while (b.position != -1) {
      const BeatMap::Entry n = _corrected->findAfter(b.position);
      if (n.position == -1)
        break;
      // Averages b with the midpoint of its neighbours: 0, 120 and 200 give 50 + 60 = 110. a was
      // already moved in this pass, unless it is the first beat; the first and last beats stay
      // fixed. Summing in 64 bits avoids an overflow.
      const int32_t moved = static_cast<int32_t>((int64_t{a.position} + n.position) / 4 + b.position / 2);
      // The beat is reinserted and not changed in place because its new position may belong to
      // another bucket.
      _corrected->remove(b.position);
      _corrected->insert(moved, b.value, b.tag);
      a = BeatMap::Entry{moved, b.value, b.tag};
      b = n;
    }
  }
}

// ---- stored form -----------------------------------------------------------------------------------

void BeatWalker::write(juce::OutputStream& out) const {
  // read expects this order: 16 bytes of head, then the map.
  out.writeFloat(static_cast<float>(_tempo));
  out.writeInt(_firstBeat);
  out.writeInt(_detectedDownbeat);
  out.writeInt(_barOffset);
  _corrected->write(out);
}

bool BeatWalker::read(juce::InputStream& in) {
  if (in.getNumBytesRemaining() < 16)
    return false;
  const double tempo = in.readFloat();
  const int32_t firstBeat = in.readInt();
  const int32_t detectedDownbeat = in.readInt();
  const int32_t barOffset = in.readInt();
  // The head is tested first, since reading the map consumes the stream and fills the grid. The
  // fields are assigned after the last test, so a damaged grid leaves tempo, first beat and
  // offsets as they were.
  QString damage;
  if (!isUsableTempo(tempo))
    damage = QStringLiteral("tempo %1").arg(tempo);
  else if (firstBeat < 0 || firstBeat >= _corrected->frameEnd())
    damage = QStringLiteral("first beat at frame %1").arg(firstBeat);
  else if (detectedDownbeat < 0 || detectedDownbeat > 3)
    damage = QStringLiteral("downbeat %1").arg(detectedDownbeat);
  else if (!_corrected->read(in))
    damage = QStringLiteral("grid entries");
  else if (_trackLength > 0 && _corrected->size() == 0)
    damage = QStringLiteral("no grid beat");
  if (!damage.isEmpty()) {
    _corrected->clear();
    _context.warn(QStringLiteral("BeatWalker: the stored grid is damaged (%1)").arg(damage));
    return false;
  }
  _tempo = tempo;
  _firstBeat = firstBeat;
  _detectedDownbeat = detectedDownbeat;
  setBarOffset(barOffset);
  return true;
}
