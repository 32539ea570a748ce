/*
 * Converts between positions in the track and the walker's own positions, which lie _barOffset
 * beats apart: queries subtract that shift before they ask the walker and add it to the beats they
 * return where it applies. A corrected tempo bypasses the walker in the beat queries and computes
 * beats from the first bar. Edits obtain a private walker through editWalker, adjust the offsets
 * and then change the walker. Those that alter beat distances finish in recomputeBpm, which
 * derives the detected tempo from the resulting grid.
 */
#include "common/analysis/BeatGrid.h"

#include <algorithm>
#include <cmath>

#include "common/assert/RealTimeAssert.h"

namespace {

// The % operator keeps the sign of its left operand, so -1 must be lifted to give 3.
int mod4(int32_t value) {
  return (value % 4 + 4) % 4;
}

}  // namespace

// _walkerOwned is left out on purpose of the list and starts false, even when other owns its
// walker, so the first edit copies it.
BeatGrid::BeatGrid(const BeatGrid& other)
    : _sampleRate(other._sampleRate),
      _trackLength(other._trackLength),
      _detectedBpm(other._detectedBpm),
      _correctedBpm(other._correctedBpm),
      _analysedBpm(other._analysedBpm),
      _firstBarPosition(other._firstBarPosition),
      _firstBarOverride(other._firstBarOverride),
      _barOffset(other._barOffset),
      _walker(other._walker) {}

BeatWalker* BeatGrid::editWalker() {
  if (!_walker)
    return nullptr;
  if (!_walkerOwned) {
    _walker = std::make_shared<BeatWalker>(*_walker);
    _walkerOwned = true;
  }
  return const_cast<BeatWalker*>(_walker.get());
}

// ---- queries -----------------------------------------------------------------------------------

void BeatGrid::_walkerBeat(int32_t p, int32_t* beat, int32_t* number, double* fraction) const {
  // The walker's bar offset is the number of the beat that counts as 0. Only with an override is p
  // moved back by the fractional offset and the found beat moved forward by the same amount.
  const int32_t wo = _walker->getBarOffset();
  if (_firstBarOverride == -1) {
    _walker->beatAt(p, beat, number, fraction);
  } else {
    const double length = _beatLength();
    _walker->beatAt(p - static_cast<int32_t>(length * _barOffset), beat, number, fraction);
    *beat += static_cast<int32_t>(_barOffset * length);
  }
  *number = mod4(*number - wo);
}

void BeatGrid::getBeatInfo(int32_t p, int32_t* beat, int32_t* number, double* fraction) const {
  *beat = *number = 0;
  *fraction = 0.0;
  if (_detectedBpm < 0.0)
    return;
  p = std::clamp(p, 0, std::max(0, _trackLength));
  const double length = _beatLength();
  VELK_RT_ASSERT(length > 0);
  if (!(length > 0.0))
    return;
  if (!(_correctedBpm > 0.0) && _walker) {
    _walkerBeat(p, beat, number, fraction);
    return;
  }
  const int32_t first = _firstBarOverride != -1 ? _firstBarOverride : _firstBarPosition;
  VELK_RT_ASSERT(first >= 0);
  if (first >= p) {
    *beat = first;
    return;
  }
  // With first 1000, a length of 22050 and p 40000, g is 1, before 16950 and after 5100. The
  // result is beat 2 at 45100 with fraction 0.77, since the fraction counts from the previous beat
  // even when the next one is nearer.
  const int32_t g = static_cast<int32_t>((p - first) / length);
  const int32_t before = p - static_cast<int32_t>(length * g + first);
  const int32_t after = static_cast<int32_t>(length * (g + 1)) + first - p;
  VELK_RT_ASSERT(after >= 0);
  if (before < after) {
    *beat = first + static_cast<int32_t>(g * length);
    *number = mod4(g);
  } else {
    *beat = first + static_cast<int32_t>(length * (g + 1));
    *number = mod4(g + 1);
  }
  *fraction = before / length;
}

void BeatGrid::getPreviousBeat(int32_t p, int32_t* beat, int32_t* number, double* fraction) const {
  *beat = *number = 0;
  *fraction = 0.0;
  if (_detectedBpm < 0.0 || p >= _trackLength)
    return;
  const double length = _beatLength();
  VELK_RT_ASSERT(length > 0);
  if (!(length > 0.0))
    return;
  if (!(_correctedBpm > 0.0) && _walker) {
    _walkerBeat(p, beat, number, fraction);
    // The walker gives the nearest beat, which may lie at or after p, so this steps back by the
    // local tempo. A step is negative, -22050 at 44100 Hz and 120 BPM; one that truncates to 0
    // would loop forever. The fraction stays as found.
    while (*beat >= p) {
      const double bpm = getBpmAt(*beat);
      const int32_t step = bpm > 0.0 ? static_cast<int32_t>(_sampleRate / bpm * -60.0) : 0;
      if (step >= 0)
        break;  // no tempo to step back by
      *beat += step;
      *number = (*number + 3) % 4;
    }
    return;
  }
  const int32_t first = _firstBarOverride != -1 ? _firstBarOverride : _firstBarPosition;
  VELK_RT_ASSERT(first >= 0);
  if (first >= p) {
    *beat = first;
    // Continues the regular grid backwards, if need be below 0: first 1000, p 500 and a step of
    // 22050 give beat -21050 with number 3.
    const int32_t step = static_cast<int32_t>(length);
    while (*beat >= p && step > 0) {
      *beat -= step;
      *number = (*number + 3) % 4;
    }
    return;
  }
  int32_t l = static_cast<int32_t>((p - first) / length);
  // At a beat itself the previous beat is the one before it, as on the walker's grid.
  if (first + static_cast<int32_t>(length * l) >= p && l > 0)
    --l;
  *beat = first + static_cast<int32_t>(length * l);
  *number = mod4(l);
  *fraction = (p - *beat) / length;
}

// Compares the tempo of one beat, of four beats and of the whole track. With anchors the local
// distance wins at once; without them a deviation of up to 1 % counts as jitter and the detected
// tempo is returned. At 44100 Hz a beat of 21600 frames gives 122.5 BPM, which against 120 over
// four beats is 2 % off and is returned.
double BeatGrid::getBpmAt(int32_t p, bool* valid) const {
  if (valid)
    *valid = true;
  if (_correctedBpm > 0.0)
    return _correctedBpm;
  const bool anchored = _walker && _walker->anchorCount() > 0;
  if (_detectedBpm > 0.0)
    p -= static_cast<int32_t>(_detectedBeatLength() * _barOffset);
  const double detected = _detectedBpm;
  if (detected < 0.0 && valid)
    *valid = false;
  if (!_walker)
    return detected;
  double one = detected;
  double four = detected;
  const BeatMap::Entry a = _walker->findBefore(p);
  if (a.position != -1) {
    const BeatMap::Entry b = _walker->findAfter(a.position);
    if (b.position != -1) {
      one = 60.0 / ((b.position - a.position) / _sampleRate);
      if (anchored)
        return one;
    } else {
      // The last beat has no successor, so the distance to its predecessor is used.
      const BeatMap::Entry m = _walker->findBefore(a.position);
      if (m.position != -1)
        one = 60.0 / ((a.position - m.position) / _sampleRate);
      if (anchored)
        return one;
    }
    // Near the end there may be no fourth beat after a; four then stays at the detected tempo.
    BeatMap::Entry c = a;
    for (int k = 0; k < 4 && c.position != -1; ++k)
      c = _walker->findAfter(c.position);
    if (c.position != -1) {
      four = 60.0 / ((c.position - a.position) / _sampleRate * 0.25);
      if (anchored)
        return four;
    }
  }
  if (anchored)
    return detected;
  if (one / four > 1.01 || four / one > 1.01)
    return one;
  if (four / detected > 1.01 || detected / four > 1.01)
    return four;
  return detected;
}

double BeatGrid::getBeatLengthAt(int32_t p, bool* valid) const {
  bool ok = true;
  const double bpm = getBpmAt(p, &ok);
  if (!ok || !(bpm > 0.0)) {
    if (valid)
      *valid = false;
    // Still a usable length, that of 120 BPM, so callers that ignore valid can divide by it.
    return _sampleRate * 0.5;
  }
  if (valid)
    *valid = true;
  return _sampleRate / bpm * 60.0;
}

int32_t BeatGrid::getBeatIndexAt(int32_t p) const {
  if (!_walker)
    return 0;
  const double bpm = getBpmAt(p);
  const int32_t q = bpm > 0.0 ? p - static_cast<int32_t>(_sampleRate / bpm * 60.0 * _barOffset) : p;
  int32_t n = 0;
  const BeatMap::Entry before = _walker->findBefore(q);
  if (before.position != -1) {
    n = before.tag;
  } else {
    const BeatMap::Entry after = _walker->findAfter(q);
    if (after.position != -1)
      n = after.tag - 1;
  }
  // Adds 0 to 3 so that the bar's first beat gets a multiple of 4: with a bar offset of 1, tag 1
  // becomes 4. getBeats renumbers the same way.
  return mod4(4 - _walker->getBarOffset()) + n;
}

int32_t BeatGrid::getFirstBarPosition() const {
  if (_firstBarOverride != -1)
    return _firstBarOverride;
  if (!_walker || !(getBpm() > 0.0))
    return _firstBarPosition;
  const int32_t wo = _walker->getBarOffset();
  const int32_t step = static_cast<int32_t>(_beatLength());
  int32_t position = 0;
  // Looks up at most five beats from the track's start, one more than a bar holds, and falls back
  // to the stored position if none is numbered 0.
  for (int k = 0; k < 5; ++k) {
    int32_t beat = 0, number = 0;
    double fraction = 0.0;
    _walker->beatAt(position, &beat, &number, &fraction);
    if (mod4(number - wo) == 0)
      return beat;
    position = beat + step;
  }
  return _firstBarPosition;
}

void BeatGrid::getBeats(int32_t* records, int32_t room, int32_t* count) const {
  *count = 0;
  if (!_walker)
    return;
  _walker->getBeats(records, room, count);
  const int32_t shift = _detectedBpm > 0.0 ? static_cast<int32_t>(_detectedBeatLength() * _barOffset) : 0;
  const int32_t renumber = mod4(4 - _walker->getBarOffset());
  for (int32_t k = 0; k < *count; ++k) {
    records[3 * k] += shift;
    records[3 * k + 1] += renumber;
  }
}

// Maps time on a steady grid of the detected tempo onto the walker's real beats. At 44100 Hz, 120
// BPM, first beat 0 and no offset, 0.75 s lies halfway through beat 1; if that beat runs from
// 22000 to 44200, the result is 33100 instead of 33075.
int32_t BeatGrid::secondsToPosition(double seconds) const {
  const int32_t plain = static_cast<int32_t>(seconds * _sampleRate);
  const int32_t f = _walker ? _walker->getBeatPosition(0) : -1;
  if (f == -1 || seconds < f / _sampleRate || !(_detectedBpm > 0.0))
    return plain;
  const double length = _detectedBeatLength();
  const int32_t g = static_cast<int32_t>((seconds - f / _sampleRate) * _detectedBpm / 60.0);
  const int32_t b0 = _walker->getBeatPosition(g);
  const int32_t b1 = _walker->getBeatPosition(g + 1);
  if (b0 == -1)
    return plain;
  // Without a later next beat the detected length stands in for the span.
  const double span = b1 > b0 ? b1 - b0 : length;
  return static_cast<int32_t>(b0 + _barOffset * length +
                              std::trunc(span) * (plain - ((g + _barOffset) * length + f)) / length + 0.5);
}

// ---- edits -------------------------------------------------------------------------------------

void BeatGrid::setCorrectedBpm(double bpm) {
  // A beat shorter than a frame (a huge tempo, say a sampler's speed near 0 folded into it) would
  // make the regular grid count more beats than int32 holds.
  const double fastest = std::max(BeatWalker::kSlowestBpm, 60.0 * _sampleRate);
  // The lower bound inside fastest keeps the limits in order, which std::clamp requires.
  _correctedBpm = bpm > 0.0 ? std::clamp(bpm, BeatWalker::kSlowestBpm, fastest) : 0.0;
}

void BeatGrid::setFirstBarPosition(int32_t p) {
  if (p == -1) {
    _firstBarOverride = -1;
    if (BeatWalker* walker = editWalker())
      walker->resetBarOffset();
    return;
  }
  // A bar is four beats, hence 240: at 44100 Hz and 120 BPM it has 88200 frames, so 100000 wraps
  // to 11800 and -1000 to 87200.
  const int32_t bar = _detectedBpm > 0.0 ? static_cast<int32_t>(_sampleRate / _detectedBpm * 240.0) : 0;
  if (bar > 0)
    p = (p % bar + bar) % bar;
  _firstBarOverride = std::max(0, p);
  if (BeatWalker* walker = editWalker()) {
    int32_t beat = 0, number = 0;
    double fraction = 0.0;
    walker->beatAt(_firstBarOverride, &beat, &number, &fraction);
    walker->setBarOffset(mod4(number));
    // The offset is measured from the nearest beat, which has just become the bar's first. If that
    // beat lies after the override, a fraction of 0.8 becomes -0.2.
    _barOffset = _firstBarOverride < beat ? fraction - 1.0 : fraction;
  }
}

void BeatGrid::setBarOffset(int32_t offset) {
  if (BeatWalker* walker = editWalker())
    walker->setBarOffset(offset);
}

void BeatGrid::setBeatAnchor(int32_t p, bool set) {
  BeatWalker* walker = editWalker();
  if (!walker || !(_detectedBpm > 0.0))
    return;
  const double length = _detectedBeatLength();
  // Existing anchors keep the offset, so p is converted to the walker's positions. For the first
  // anchor the offset is moved into the beats themselves, and must be read before it is cleared.
  if (walker->anchorCount() > 0) {
    p -= static_cast<int32_t>(_barOffset * length);
  } else {
    walker->shiftAll(length * _barOffset);
    _barOffset = 0.0;
  }
  walker->setAnchor(p, set);
}

void BeatGrid::moveAnchor(int32_t from, int32_t to) {
  BeatWalker* walker = editWalker();
  if (!walker || !(_detectedBpm > 0.0))
    return;
  const int32_t c = static_cast<int32_t>(_detectedBeatLength() * _barOffset);
  walker->moveAnchor(from - c, std::max(0, to - c));
  recomputeBpm();
}

void BeatGrid::setBpm(double bpm, int32_t firstBar) {
  _detectedBpm = bpm;
  BeatWalker* walker = editWalker();
  if (!walker)
    return;
  // With -1 the offsets survive the rebuild; a given first bar replaces them, and they are cleared
  // before recomputeBpm would rescale them.
  if (firstBar != -1) {
    walker->setBarOffset(0);
    _barOffset = 0.0;
    _firstBarOverride = -1;
  }
  walker->rebuildGrid(bpm, firstBar);
  recomputeBpm();
}

void BeatGrid::setGuessedBpm(double bpm) {
  // Setting the analysed tempo too makes resetTempo return to this guess.
  _analysedBpm = _detectedBpm = bpm;
  BeatWalker* walker = editWalker();
  if (!walker)
    return;
  walker->setBarOffset(0);
  _barOffset = 0.0;
  _firstBarOverride = -1;
  walker->rebuildGrid(bpm, 0);
  recomputeBpm();
}

// Averages the tempos of neighbouring beats, not their distances: 22050 and 21000 frames at 44100
// Hz give 120 and 126, so 123. Fewer than two beats leave everything unchanged and copy no walker.
void BeatGrid::recomputeBpm() {
  if (!_walker)
    return;
  double sum = 0.0;
  int32_t n = 0;
  int32_t anchors = 0;
  BeatMap::Entry a = _walker->findAfter(-1);
  for (BeatMap::Entry b = a.position == -1 ? a : _walker->findAfter(a.position); b.position != -1;
       a = b, b = _walker->findAfter(b.position)) {
    sum += 60.0 / ((b.position - a.position) / _sampleRate);
    ++n;
    anchors += b.value == -1.0;
  }
  if (n < 1)
    return;
  const double average = sum / n;
  // The offset is in beats, so it is rescaled to keep its length in frames: 0.25 at 120 BPM
  // becomes 0.25625 at 123. This needs the old tempo and must precede the assignment.
  if (_detectedBpm > 0.0)
    _barOffset = _barOffset * average / _detectedBpm;
  _detectedBpm = average;
  BeatWalker* walker = editWalker();
  walker->setBpm(average);
  if (anchors != walker->anchorCount())
    walker->anchorCount(true);
}
