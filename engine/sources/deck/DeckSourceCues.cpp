// The deck source's cues, loops, bar phase, beat-grid edits and the beat data for the waveform.
#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "common/assert/EngineAssert.h"
#include "engine/core/EngineListener.h"
#include "engine/sources/DirectAccessSource.h"
#include "engine/sources/deck/DeckSource.h"
#include "engine/sources/deck/ScratchDeck.h"

namespace {

/// A beat-data chunk must leave this much of the display pipe's 64 KiB message free.
constexpr int kChunkRoom = 276;
constexpr int kMaxChunk = 65535;
/// The beat data a chunk carries at most.
constexpr int kChunkData = kMaxChunk - kChunkRoom;
/// The extra frames at the end of a beat loop.
constexpr int32_t kLoopTail = 10;
/// Beat loops are at least this many beats long.
constexpr double kShortestLoopBeats = 1.0 / 256.0;
/// The loop-aware bar phase moves on by whole 1/256 bars, so that the few frames a beat loop runs
/// over its beats drop out and the phase stays on the beat that sounds.
constexpr double kPhaseQuantumBars = 1.0 / 256.0;
/// Loops from one such step (in beats) to a bar keep the bar phase running across their jumps; a
/// bar or more repeats whole beats by itself.
constexpr double kPhaseLoopMin = 4.0 * kPhaseQuantumBars;
constexpr double kPhaseLoopMax = 4.0;
/// Stepping by quarter beats needs a beat of at least this many frames (a quarter of one frame).
constexpr int32_t kShortestSteppedBeat = 4;

/// Beat-grid lengths are taken no further than this many frames, past any 32-bit position, so that
/// sums of a few of them stay exact in 64 bits.
constexpr double kFrameLimit = 4294967296.0;

/// A frame count from the beat grid, truncated toward zero in 64 bits. A grid of extreme tempo (a
/// beat longer than the 32-bit range, infinite, not a number) gives a saturated count instead of an
/// undefined conversion.
int64_t truncated(double value) {
  if (std::isnan(value))
    return 0;
  return static_cast<int64_t>(std::clamp(value, -kFrameLimit, kFrameLimit));
}

/// A position worked out in 64 bits, as the 32-bit frame the deck takes.
int32_t position32(int64_t frame) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(frame, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace

// ---- beat information -------------------------------------------------------------------------------

double DeckSource::_beatLengthAt(int32_t position, bool* valid) const {
  return _scratch->getBeatLengthAt(position, valid);
}

void DeckSource::_beatAt(int32_t position, int32_t* beat, int32_t* number) const {
  double fraction = 0.0;
  _scratch->getBeatInfo(position, beat, number, &fraction);
  // The grid answers the nearest beat; loops, cues and bars count from the beat at or before.
  if (*beat > position) {
    *beat = position32(*beat - truncated(_beatLengthAt(position)));
    *number = (*number + 3) % 4;
  }
}

int32_t DeckSource::_quarterBeat(int32_t position) const {
  return position32(truncated(_beatLengthAt(position)) / 4);
}

int32_t DeckSource::_barStart(int32_t position) const {
  int32_t beat = 0, number = 0;
  _beatAt(position, &beat, &number);
  return position32(beat - truncated(_beatLengthAt(position) * number));
}

int32_t DeckSource::_snapped(int32_t position) const {
  const int64_t q = _quarterBeat(position);
  if (q < 1)
    return 0;
  const int64_t start = _barStart(position);
  const int64_t g = start + q * ((position - start) / q);
  return position32(g + q - position <= position - g ? g + q : g);
}

int DeckSource::getBarStartPosition() {
  return _barStart(getPosition());
}

int DeckSource::getNextBarPosition() {
  const int32_t position = getPosition();
  return position32(_barStart(position) + truncated(4.0 * _beatLengthAt(position)));
}

int DeckSource::getNearestBeatPosition() {
  const int32_t position = getPosition();
  int32_t beat = 0, number = 0;
  _beatAt(position, &beat, &number);
  const int64_t next = beat + truncated(_beatLengthAt(position));
  return position32(next - position <= int64_t(position) - beat ? next : beat);
}

int DeckSource::nextGridPosition(int position, int origin, int beatLength) {
  const int64_t step = beatLength / 4;
  if (step < 1)
    return 0;
  return position32(origin + step * ((int64_t(position) - origin) / step + 1));
}

double DeckSource::getBarPhase(bool loopAware, bool* shortLoop) {
  const int32_t position = getPosition();
  const double beatLength = _beatLengthAt(position);
  if (!(beatLength > 0.0))
    return 0.0;
  const double barLength = 4.0 * beatLength;
  const double phase = double(int64_t(position) - _barStart(position)) / barLength;
  const int32_t loopLength = getLoopLength();
  const double loopBeats = _loopBeats.load(std::memory_order_relaxed);
  if (!_loopActive.load(std::memory_order_relaxed) || !loopAware)
    return phase;
  if (loopBeats < kPhaseLoopMin) {
    if (shortLoop)
      *shortLoop = true;
    return phase;
  }
  if (loopBeats >= kPhaseLoopMax || loopLength <= 0)
    return phase;
  // Every pass through the loop's end runs the bar on by the loop's length in whole steps. The
  // passes are the deck's own count, so neither a jump within the loop nor a loop shorter than a
  // block is taken for a pass, nor one missed.
  const int64_t passes = _scratch->loopPasses();
  const int64_t counted = _countedLoopPasses.exchange(passes, std::memory_order_relaxed);
  double offset = _loopPhaseOffset.load(std::memory_order_relaxed);
  if (passes != counted) {
    const double step = kPhaseQuantumBars * barLength;
    offset += double(passes - counted) * std::round(loopLength / step) * step;
    _loopPhaseOffset.store(offset, std::memory_order_relaxed);
  }
  const double running = phase + offset / barLength;
  return running - std::floor(running);
}

// ---- cursors ----------------------------------------------------------------------------------------

void DeckSource::_setCursor(int32_t position, int cursor) {
  _loader->setCursor(position, cursor);
}

void DeckSource::_updateCursors() {
  _setCursor(0, 0);
  _setCursor(getLoopIn(), 1);
  _setCursor(getLoopOut(), 2);
  _setCursor(_mainCue.load(std::memory_order_relaxed), 3);
  for (int i = 0; i < kQuickCues; ++i)
    _setCursor(_quickCues[i].load(std::memory_order_relaxed), i + 4);
}

// ---- cues -------------------------------------------------------------------------------------------

void DeckSource::setMainCue() {
  VELK_ASSERT(deckIndex() != kNoDeck);
  const int32_t cue = getPosition();
  _mainCue.store(cue, std::memory_order_relaxed);
  if (EngineListener* listener = _listener.get())
    listener->cuePointChanged(deckIndex(), cue, true);
  _setCursor(cue, 3);
}

void DeckSource::setMainCueSnapped() {
  VELK_ASSERT(deckIndex() != kNoDeck);
  const int32_t cue = _snapped(getPosition());
  _mainCue.store(cue, std::memory_order_relaxed);
  if (EngineListener* listener = _listener.get())
    listener->cuePointChanged(deckIndex(), cue, true);
  _setCursor(cue, 3);
}

void DeckSource::_setQuickCue(int index, int32_t value) {
  _quickCues[index].store(value, std::memory_order_relaxed);
  if (EngineListener* listener = _listener.get())
    listener->quickCueChanged(deckIndex(), index, value, true);
  _setCursor(value, index + 4);
}

int DeckSource::setQuickCue(int index, bool snap) {
  VELK_ASSERT(deckIndex() != kNoDeck);
  if (index < 0 || index >= kQuickCues)
    return -1;
  const int32_t position = getPosition();
  const int32_t value = std::min(snap ? _snapped(position) : position, getTotalLength() - 1);
  _setQuickCue(index, value);
  return value;
}

void DeckSource::setQuickCueAt(int index, int position) {
  if (index < 0 || index >= kQuickCues)
    return;
  _setQuickCue(index, std::min(position, getTotalLength() - 1));
}

void DeckSource::jumpToQuickCue(int index) {
  VELK_ASSERT(deckIndex() != kNoDeck);
  if (index < 0 || index >= kQuickCues)
    return;
  const int32_t cue = _quickCues[index].load(std::memory_order_relaxed);
  if (cue == -1)
    return;
  // Moves reach the scratch deck with its next block: what follows goes on from the cue.
  int32_t now = getPosition();
  if (cue >= _scratch->getMinPosition()) {
    now = _limitJump(cue);
    setPosition(cue, 0);
  }
  const int32_t loopIn = getLoopIn();
  const int32_t loopOut = getLoopOut();
  if (!_scratch->isLoopActive() || (cue >= loopIn && cue <= loopOut))
    return;
  // The loop follows the cue: as many quarter beats as it had, snapped at the cue.
  const int64_t eighth = truncated(_beatLengthAt(loopIn) * 0.125);
  int64_t p = loopIn;
  int quarters = 0;
  while (p < loopOut - eighth) {
    const int64_t step = truncated(_beatLengthAt(position32(p)) * 0.25);
    if (step < 1)
      break;
    p += step;
    ++quarters;
  }
  if (quarters > 0) {
    _setBeatLoop(quarters * 0.25, false, true, now);
    return;
  }
  const int32_t length = getTotalLength();
  VELK_ASSERT(cue < length);
  int32_t loop = loopOut - loopIn;
  while (loop > 0 && int64_t(cue) + loop > length)
    loop /= 2;
  setLoopPoints(cue, cue + loop, true);
}

void DeckSource::clearCuePoints(bool keepMainCue) {
  EngineListener* listener = _listener.get();
  for (int i = 0; i < kQuickCues; ++i) {
    _quickCues[i].store(-1, std::memory_order_relaxed);
    if (listener)
      listener->quickCueChanged(deckIndex(), i, -1, true);
  }
  if (!keepMainCue) {
    _mainCue.store(0, std::memory_order_relaxed);
    if (listener)
      listener->cuePointChanged(deckIndex(), 0, true);
    setLoopPoints(0, 0, false);
  }
  _updateCursors();
  _loader->writePeakFile();
}

// ---- loops ------------------------------------------------------------------------------------------

void DeckSource::setLoopPoints(int in, int out, bool keepCursors) {
  in = std::max(in, 0);
  out = std::min(out, getTotalLength());
  _loopIn.store(in, std::memory_order_relaxed);
  _loopOut.store(out, std::memory_order_relaxed);
  bool valid = false;
  const double beatLength = _beatLengthAt(getPosition(), &valid);
  _loopBeats.store(valid && beatLength > 0.0 ? (out - in) / beatLength : 8.0, std::memory_order_relaxed);
  _scratch->setLoopPoints(in, out);
  if (EngineListener* listener = _deckListener()) {
    listener->loopStartChanged(deckIndex(), in);
    listener->loopEndChanged(deckIndex(), out);
  }
  if (!keepCursors) {
    _setCursor(in, 1);
    _setCursor(out, 2);
  }
}

bool DeckSource::isLoopActive() {
  return _scratch->isLoopActive();
}

void DeckSource::setLoopActive(bool active, bool jumpIn) {
  _setLoopActive(active, jumpIn, getPosition());
}

void DeckSource::_setLoopActive(bool active, bool jumpIn, int32_t position) {
  _loopActive.store(active, std::memory_order_relaxed);
  _loopPhaseOffset.store(0.0, std::memory_order_relaxed);
  _countedLoopPasses.store(_scratch->loopPasses(), std::memory_order_relaxed);
  _scratch->setLoopActive(active);
  if (!active || !jumpIn)
    return;
  bool valid = false;
  const double beatLength = _beatLengthAt(position, &valid);
  const int64_t quarter = valid ? truncated(beatLength * 0.25) : 0;
  const int32_t loopIn = getLoopIn();
  // Up to a quarter beat before loop in counts as inside: a loop set just ahead does not jump.
  if (position < loopIn - quarter || position > getLoopOut()) {
    setPosition(loopIn, 0);
    _deviceMoved(deckIndex(), true);
  }
}

void DeckSource::setLoop(bool on) {
  VELK_ASSERT(deckIndex() != kNoDeck);
  setLoopActive(on, true);
}

void DeckSource::setLoopInAtPosition() {
  setLoopPoints(getPosition(), getLoopOut(), false);
}

void DeckSource::setLoopInSnapped() {
  setLoopPoints(_snapped(getPosition()), getLoopOut(), false);
}

void DeckSource::setLoopOutAtPosition() {
  const int32_t position = getPosition();
  const int32_t loopIn = getLoopIn();
  const int64_t distance = int64_t(position) - loopIn;
  const int64_t q = _quarterBeat(position);
  int64_t length = 0;
  if (q >= 1) {
    const int64_t g = q * (distance / q);
    length = g + q - distance <= distance - g ? g + q : g;
  }
  if (q < 1 || length == 0)
    length = truncated(_beatLengthAt(position) * 0.25);
  const int32_t loopOut = position32(loopIn + length);
  int32_t now = position;
  if (loopOut < position) {
    now = _limitJump(position32(position - length));
    setPosition(now, 0);
  }
  setLoopPoints(loopIn, loopOut, false);
  _setLoopActive(true, true, now);
}

int32_t DeckSource::_snappedLoopEnd(int32_t target, int32_t qIn) {
  const int32_t loopIn = getLoopIn();
  int32_t beat = 0, number = 0;
  _beatAt(loopIn, &beat, &number);
  int64_t left = 4 - (int64_t(loopIn) - beat) / (qIn / 4);  // quarter steps left in loop in's beat
  int64_t h = loopIn;
  int64_t previous = loopIn;
  int64_t steps = 0;
  for (int i = 0; h < target; ++i) {
    const int64_t count = int64_t(1) << i;
    previous = h;
    for (; steps < count; ++steps) {
      if (left <= 0) {
        qIn = position32(truncated(_beatLengthAt(position32(h + 10))));
        left = 4;
        if (qIn < kShortestSteppedBeat)
          return -1;
      }
      --left;
      h += qIn / 4;
    }
  }
  return position32(h - target > target - previous ? previous : h);
}

void DeckSource::setLoopOutSnapped() {
  int32_t now = getPosition();
  const int32_t target = _snapped(now);
  const int32_t loopIn = getLoopIn();
  const int32_t qIn = position32(truncated(_beatLengthAt(loopIn)));
  const int32_t h = qIn < kShortestSteppedBeat ? -1 : _snappedLoopEnd(target, qIn);
  // Beats shorter than four frames cannot be stepped by quarters.
  if (h == -1) {
    setLoopOutAtPosition();
    return;
  }
  const int32_t loopOut = h == loopIn ? position32(int64_t(loopIn) + qIn / 4) : h;
  if (loopOut < target) {
    now = _limitJump(position32(int64_t(loopIn) - loopOut + target));
    _scratch->seekTo(now, false);
  }
  setLoopPoints(loopIn, loopOut, false);
  _setLoopActive(true, true, now);
}

void DeckSource::setBeatLoopVariant(double beats, int resize) {
  setBeatLoop(beats, resize, true);
}

void DeckSource::setBeatLoop(double beats, int resize, bool snap) {
  _setBeatLoop(beats, resize != 0, snap, getPosition());
}

void DeckSource::_setBeatLoop(double beats, bool resize, bool snap, int32_t position) {
  const int32_t total = getTotalLength();
  int32_t start = snap ? _snapped(position) : position;
  if (start >= total)
    start = total < 1 ? 0 : total - 1;
  int32_t loopIn = getLoopIn();
  const int32_t loopOut = getLoopOut();
  const int32_t reference = resize ? loopIn : start;
  const double beatLength = _beatLengthAt(start);
  const double referenceBeat = _beatLengthAt(reference);
  int32_t beat = 0, number = 0;
  _beatAt(reference, &beat, &number);

  // The length counted in whole beats from the reference's beat, plus the tail.
  int64_t g = 0;
  int counted = 0;
  bool count = false;
  if (beats < kShortestLoopBeats) {
    g = truncated(referenceBeat / 256.0);
    beats = kShortestLoopBeats;
  } else if (beats <= 1.0) {
    g = truncated(beatLength * beats) + kLoopTail;
  } else if (resize && _lastBeatLoopBeats > 1.0) {
    if (loopOut >= total && beats > _lastBeatLoopBeats) {
      // The loop already ends at the track's end and cannot grow.
      if (EngineListener* listener = _listener.get())
        listener->loopChanged(deckIndex());
      return;
    }
    if (beats >= _lastBeatLoopBeats) {
      counted = static_cast<int>(_lastBeatLoopBeats);
      g = _lastBeatLoopLength + kLoopTail;
    } else {
      g = kLoopTail;
    }
    count = true;
  } else {
    g = kLoopTail;
    count = true;
  }
  // A loop never needs to count past the track's end (also ends the count for beats of no length).
  for (; count && beats > counted && g <= total; ++counted)
    g += truncated(_beatLengthAt(position32(beat + g)));
  _lastBeatLoopBeats = beats;
  _lastBeatLoopLength = position32(g);

  const int64_t offset = int64_t(reference) - beat;
  const int64_t endBeat = truncated(_beatLengthAt(position32(beat + g)));
  bool jumpIn = true;
  if (resize) {
    const int64_t length = int64_t(loopOut) - loopIn;
    if (length <= 2)
      return;
    if (g >= 1 && g < length && start - loopIn > g) {
      // The position folds into the shorter loop at the same place within a loop length.
      const int64_t step = length / std::lround(double(length) / double(g));
      int64_t into = int64_t(start) - loopIn - step;
      while (into > g)
        into -= step;
      setPosition(position32(loopIn + into), 0);
      jumpIn = false;
    }
  } else {
    loopIn = start;
  }
  // The end falls at the same fraction of its beat as the start of its own beat.
  const double tail = referenceBeat > 0.0 ? double(offset) * endBeat / referenceBeat : 0.0;
  setLoopPoints(loopIn, position32(truncated(double(beat + g) + tail)), false);
  _setLoopActive(true, jumpIn, position);
}

void DeckSource::scaleLoop(double beats, int /*unused*/, int snap) {
  const int32_t position = getPosition();
  int32_t beat = 0, number = 0;
  _beatAt(position, &beat, &number);
  const int32_t total = getTotalLength();
  int64_t back = kLoopTail;
  int64_t last = 0;
  for (int i = 0; beats > i && back <= int64_t(total) + kLoopTail; ++i) {
    last = truncated(_beatLengthAt(position32(beat - back)));
    if (last <= 0)
      break;  // no beat to count back over
    back += last;
  }
  const int32_t target = snap ? _snapped(position) : position;
  const int64_t length = int64_t(target) - beat;
  const double beatLength = _beatLengthAt(position);
  const double into = beatLength > 0.0 ? double(last) / beatLength * double(length) : 0.0;
  const int32_t loopIn = position32(truncated(into + double(beat - back)));
  setLoopPoints(loopIn, target, false);
  _scratch->setLoopActive(true);
  if (position > target) {
    setPosition(position32(int64_t(position) - target + loopIn), 0);
    _deviceMoved(deckIndex(), true);
  }
}

// ---- beat grid --------------------------------------------------------------------------------------

void DeckSource::setBeatGridOffset(int firstBarPosition) {
  _scratch->setBeatGridOffset(firstBarPosition);
  _reportMove(true);
}

void DeckSource::clearTempoOverride() {
  setBeatGridOffset(-1);
}

void DeckSource::shiftBeatGrid(int offset) {
  const int32_t position = getPosition();
  if (_scratch->getAnchorCount() >= 1) {
    const int64_t beatLength = truncated(_beatLengthAt(position));
    if (beatLength == 0)
      return;
    int32_t barOffset = position32(static_cast<int64_t>(_scratch->getBarOffset()) + offset / beatLength);
    if (barOffset < 0)
      barOffset += 4;
    _scratch->setBarOffset(barOffset);
    return;
  }
  const int32_t first = _scratch->getFirstBarPosition();
  VELK_ASSERT(first != -1);
  const int64_t barLength = truncated(_beatLengthAt(position) * 4.0);
  if (barLength <= 0)
    return;
  int64_t f = std::min<int64_t>(int64_t(first) + offset, getTotalLength());
  f %= barLength;
  if (f < 0)
    f += barLength;
  VELK_ASSERT(f >= 0 && f < barLength);
  setBeatGridOffset(position32(f));
}

void DeckSource::jumpBackFourBeats(bool pressed, double /*unused*/) {
  if (!pressed)
    return;
  const int32_t position = getPosition();
  _tempoAnchor = position;
  shiftBeatGrid(position32(int64_t(position) - getNextBarPosition()));
  if (EngineListener* listener = _listener.get())
    listener->beatGridChanged(deckIndex());
}

void DeckSource::setTempoMultiplier(double factor, int anchor, bool keepGrid) {
  if (anchor == -1)
    anchor = _tempoAnchor;
  const int32_t first = _scratch->getFirstBarPosition();
  if (keepGrid) {
    if (first != -1)
      setBeatGridOffset(-1);
    anchor = -1;
  }
  _scratch->setTempoMultiplier(factor, anchor);
  if (keepGrid && first != -1)
    setBeatGridOffset(first);
}

void DeckSource::setBeatAnchor(int position, bool set) {
  _scratch->setBeatAnchor(position, set);
}

void DeckSource::moveBeatAnchor(int anchor, int position) {
  _scratch->moveBeatAnchor(anchor, position);
  if (EngineListener* listener = _listener.get())
    listener->bpmChanged(deckIndex(), _scratch->getBpmAt(getPosition()), 0, _scratch->getBpm());
}

// ---- beat data for the waveform ---------------------------------------------------------------------

void DeckSource::serializeBeatMap(int first, int capacity) {
  const int deck = deckIndex();
  EngineListener* listener = _listener.get();
  if (deck == kNoDeck || !listener)
    return;
  std::vector<int32_t> values(static_cast<size_t>(std::max(capacity, 0)));
  int32_t entries = 0;
  if (capacity > 0)
    _scratch->serializeBeatMap(values.data(), capacity, &entries);
  const int32_t n = 3 * entries;
  const int64_t bytes = 4 * int64_t(n);
  const int64_t chunkData = bytes + kChunkRoom <= kMaxChunk ? bytes : kChunkData;
  const double bpm = _scratch->getBpm();
  const int32_t beatLength = position32(truncated(_beatLengthAt(_scratch->getFirstBarPosition())));
  int64_t limit = 0;
  int32_t next = 0;
  do {
    limit += chunkData;
    juce::MemoryOutputStream chunk(static_cast<size_t>(20 + std::min<int64_t>(chunkData, bytes)));
    chunk.writeInt(next == 0 ? first : -1);
    chunk.writeInt(n);
    chunk.writeDouble(bpm);
    chunk.writeInt(beatLength);
    // Whole triples only, so that no chunk carries more than its share.
    for (; next + 3 <= n && next + 3 <= limit / 4; next += 3)
      for (int k = 0; k < 3; ++k)
        chunk.writeInt(values[next + k]);
    listener->beatMapData(deck, static_cast<const char*>(chunk.getData()), static_cast<int>(chunk.getDataSize()));
  } while (next < n);
}
