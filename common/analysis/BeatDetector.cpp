/*
 * Turns audio into a beat grid in stages: feed cuts the input into 5 ms blocks, _blockStep looks
 * for onsets in three bands and merges close ones, _commit stores an onset and lets its distances
 * to earlier ones vote in the histogram, and _tempoUpdate publishes a tempo or a full grid. The
 * block buffers, ring, pending onset and histogram carry over between feeds without a lock, so one
 * thread at a time may feed. Queries read the published grid through withGrid, while edits, tempo
 * updates and a stored analysis go through _change, which replaces the grid by an altered copy.
 */
#include "common/analysis/BeatDetector.h"

#include <juce_core/juce_core.h>

#include <cmath>

#include "common/analysis/BeatDetectorLine.h"
#include "common/analysis/BeatMap.h"

namespace {

/// Blocks within which a later onset competes with the pending one.
constexpr int kPendingBlocks = 24;
// Type numbers rank onsets: 1 has the low band in it, 2 the high band without the low, 3 the
// middle band alone. A smaller number wins when onsets merge.
constexpr int32_t kBassOnset = 1;
/// Seconds of audio between two full grid builds.
constexpr double kFullUpdateSeconds = 30.0;
/// Onset distances up to this many seconds feed the histogram.
constexpr double kHistogramSeconds = 4.0;
/// Stored bytes of the fixed fields before the onset map.
constexpr int kFixedBytes = 20;

}  // namespace

// At 44,100 Hz a block is 220 frames (220.5 cut down) and the first full build is due at frame
// 1,323,000. A grid exists from the start, so queries have something to read before the first
// feed.
BeatDetector::BeatDetector(double sampleRate, int32_t trackLength, std::shared_ptr<BeatMap> onsets,
                           const BeatDetectionContext& context)
    : _sampleRate(sampleRate),
      _trackLength(trackLength),
      _onsets(std::move(onsets)),
      _context(context),
      _blockSize(std::max(1, static_cast<int32_t>(sampleRate * 0.005))),
      _nextFullUpdate(static_cast<int32_t>(sampleRate * kFullUpdateSeconds)),
      _histogram(context.bpmLowLimit, context.bpmHighLimit),
      _blockLeft(new float[_blockSize]),
      _blockRight(new float[_blockSize]),
      _grid(std::make_unique<BeatGrid>(sampleRate, trackLength)),
      _live(_grid.get()) {
  _lines[0] = std::make_unique<BeatDetectorLine>(sampleRate, _blockSize, 0.0, 200.0, 2,
                                                 BeatDetectorLine::Thresholds{1.2, 1.5, 0.01});
  _lines[1] = std::make_unique<BeatDetectorLine>(sampleRate, _blockSize, 250.0, 4000.0, 1,
                                                 BeatDetectorLine::Thresholds{1.5, 1.8, 0.01});
  _lines[2] = std::make_unique<BeatDetectorLine>(sampleRate, _blockSize, 6000.0, 0.0, 1,
                                                 BeatDetectorLine::Thresholds{1.2, 1.3, 0.0001});
}

BeatDetector::~BeatDetector() = default;

// ---- analysis ----------------------------------------------------------------------------------

void BeatDetector::feed(const float* left, const float* right, int32_t count, const std::function<bool()>& shouldStop,
                        bool last) {
  if (!left)
    return;
  _blockStereo = right != nullptr;
  for (int32_t i = 0; i < count; ++i) {
    _blockLeft[_blockFill] = left[i];
    if (right)
      _blockRight[_blockFill] = right[i];
    if (++_blockFill < _blockSize)
      continue;
    // Reset before the stop check, so the buffers have room for the next feed even when a stop
    // returns early; that return also skips _tempoUpdate and leaves the published grid as it was.
    _blockFill = 0;
    // A stop request is looked at once per block: a frame is far too fine a grain to ask for.
    if (shouldStop && shouldStop())
      return;
    _blockStep();
    _framesAnalysed += _blockSize;
  }
  _tempoUpdate(last);
}

void BeatDetector::_blockStep() {
  // Two slots per band alternate: this block overwrites the older one and the other still holds
  // the block before it. An onset is judged one block late so that strength found in the current
  // block can be added.
  const int current = _ringIndex;
  const int previous = 1 - current;
  const float* right = _blockStereo ? _blockRight.get() : nullptr;
  for (int band = 0; band < 3; ++band) {
    Onset& entry = _ring[band][current];
    entry = Onset{};
    _lines[band]->process(_blockLeft.get(), right, &entry.position, &entry.strength);
  }
  _ringIndex = previous;

  const Onset* e1[3] = {&_ring[0][previous], &_ring[1][previous], &_ring[2][previous]};
  const Onset* e2[3] = {&_ring[0][current], &_ring[1][current], &_ring[2][current]};
  const bool found[3] = {e1[0]->position != -1, e1[1]->position != -1, e1[2]->position != -1};
  if (found[0] || found[1] || found[2]) {
    Onset onset;
    onset.strength = 0.0;
    onset.type = 0;
    // Strengths add up with weights 2, 0.5 and 1, while the position comes from the last band
    // found. Low at strength 3 and high at 1 give strength 7, the high band's position and type 1.
    if (found[0]) {
      onset.strength = 2.0 * e1[0]->strength;
      onset.type = 1;
      onset.position = e1[0]->position;
    }
    if (found[1]) {
      onset.strength += 0.5 * e1[1]->strength;
      onset.position = e1[1]->position;
      onset.type = found[0] ? 1 : 3;
    }
    if (found[2]) {
      onset.strength += e1[2]->strength;
      onset.position = e1[2]->position;
      onset.type = onset.type == 1 ? 1 : 2;
    }
    if (e2[0]->position != -1) {
      onset.strength += 2.0 * e2[0]->strength;
      onset.type = 1;
    }
    if (e2[1]->position != -1)
      onset.strength += 0.5 * e2[1]->strength;
    if (e2[2]->position != -1) {
      onset.strength += e2[2]->strength;
      onset.type = onset.type == 1 ? 1 : 2;
    }
    onset.position -= 2 * _blockSize;

    // 24 blocks are 5,280 frames at 44,100 Hz, about 0.12 s. Within that distance an onset moves
    // the pending one only when more than eight times as strong; otherwise it can just lower the
    // type or raise the strength in place.
    if (_pending.position == -1) {
      _pending = onset;
    } else if (onset.position < _pending.position + kPendingBlocks * _blockSize) {
      if (onset.strength > 8.0 * _pending.strength) {
        _pending.position = onset.position;
        _pending.strength = onset.strength;
        if (onset.type < _pending.type)
          _pending.type = onset.type;
      } else if (onset.type < _pending.type) {
        _pending.type = onset.type;
        if (onset.strength > _pending.strength)
          _pending.strength = onset.strength;
      } else if (onset.strength > _pending.strength) {
        _pending.strength = onset.strength;
      }
    } else {
      if (_pending.type == kBassOnset)
        _commit(_pending);
      _pending = onset;
    }
  }
  // Commits a type 1 onset once the analysis is past its window, without waiting for another
  // onset. One of another type stays pending until a later onset merges with it or replaces it.
  if (_pending.position != -1 && _pending.type == kBassOnset &&
      _pending.position < _framesAnalysed - kPendingBlocks * _blockSize) {
    _commit(_pending);
    _pending = Onset{};
  }
}

void BeatDetector::_commit(const Onset& onset) {
  _onsets->insert(onset.position, onset.strength, onset.type);
  const double window = kHistogramSeconds * _sampleRate;
  for (BeatMap::Entry q = _onsets->findBefore(onset.position); q.position != -1 && onset.position - q.position < window;
       q = _onsets->findBefore(q.position)) {
    // A distance of 22,050 frames at 44,100 Hz adds weight at 120 and 240 BPM and takes it off at
    // 160 and 80; the values 480 and 320 lie outside the default limits and are ignored by add.
    const double d = onset.position - q.position;
    const double weight = onset.type == 1 && q.tag == 1 ? 4.0 : (onset.type == 2 && q.tag == 2 ? 2.0 : 1.0);
    // The distance as 4, 2 or 1 beats counts for its tempo, as 3 beats' fractions against it.
    _histogram.add(240.0 * _sampleRate / d, weight);
    _histogram.add(120.0 * _sampleRate / d, weight);
    _histogram.add(60.0 * _sampleRate / d, weight);
    _histogram.add(160.0 * _sampleRate / d, -weight);
    _histogram.add(80.0 * _sampleRate / d, -weight);
    _histogram.add(40.0 * _sampleRate / d, -weight);
  }
}

void BeatDetector::_tempoUpdate(bool last) {
  const double peak = _histogram.peak();
  if (_nextFullUpdate > _framesAnalysed && !last) {
    _change([peak](BeatGrid& grid) { grid.setDetectedBpm(peak); });
    return;
  }
  _nextFullUpdate += static_cast<int32_t>(_sampleRate * kFullUpdateSeconds);
  const bool half = _framesAnalysed < _trackLength / 2;
  // Built before _change takes its lock, so edits aren't held up meanwhile. The walker is given
  // first bar 0, which is why the grid's first bar is set to 0 along with it.
  auto walker = std::make_shared<BeatWalker>(_onsets, _sampleRate, _trackLength, peak, 0, _context);
  walker->build(peak, 0, half);
  _change([&](BeatGrid& grid) {
    grid.setFirstBarPositionValue(0);
    grid.setDetectedBpm(walker->getBpm());
    grid.setAnalysedBpm(walker->getBpm());
    grid.setWalker(walker);
    // The state a reload of the analysis derives: the detected BPM from the grid itself.
    grid.recomputeBpm();
  });
}

// ---- stored form -------------------------------------------------------------------------------

bool BeatDetector::writeAnalysis(juce::OutputStream& out) const {
  if (!_onsets) {
    _context.warn(QStringLiteral("No beatmap!"));
    return false;
  }
  return withGrid([&](const BeatGrid& grid) {
    if (!grid.walker()) {
      _context.warn(QStringLiteral("No beatWalker!"));
      return false;
    }
    // The order is the stored format: readAnalysis takes the same five four-byte fields, 20 bytes
    // in all, then the onsets and the walker. Running inside withGrid takes the grid's fields from
    // one grid.
    out.writeFloat(static_cast<float>(grid.detectedBpm()));
    out.writeFloat(static_cast<float>(grid.analysedBpm()));
    out.writeInt(grid.firstBarPosition());
    out.writeInt(grid.firstBarOverride());
    out.writeFloat(static_cast<float>(grid.barOffset()));
    _onsets->write(out);
    grid.walker()->write(out);
    return true;
  });
}

bool BeatDetector::readAnalysis(juce::InputStream& in, int32_t version, bool sample) {
  if (!_onsets || in.getNumBytesRemaining() < kFixedBytes)
    return false;
  double detected = in.readFloat();
  if (!std::isfinite(detected) || !(detected > 0.0)) {
    detected = 120.0;
    _context.warn(QStringLiteral("Unable to read the current BPM for this audio file"));
  }
  const double second = in.readFloat();
  const int32_t firstBar = in.readInt();
  const int32_t override = in.readInt();
  const double storedBarOffset = in.readFloat();
  const double barOffset = std::isfinite(storedBarOffset) ? storedBarOffset : 0.0;
  // Every number is checked before the grid sees it: a damaged record is refused whole and the
  // track analysed anew, as a grid built from it would overflow the frame arithmetic or hang.
  const int64_t frameEnd = _onsets->frameEnd();
  const auto isFrame = [frameEnd](int32_t position) { return position >= 0 && position < frameEnd; };
  QString damage;
  // The tempo is checked first because the bar offset test divides by it: an offset of 1 at 120
  // BPM and 44,100 Hz is 22,050 frames. An override of -1 is let through.
  if (!BeatWalker::isUsableTempo(detected))
    damage = QStringLiteral("detected BPM %1").arg(detected);
  else if (!std::isfinite(second) || (second > 0.0 && !BeatWalker::isUsableTempo(second)))
    damage = QStringLiteral("second BPM %1").arg(second);
  else if (!isFrame(firstBar))
    damage = QStringLiteral("first bar at frame %1").arg(firstBar);
  else if (override != -1 && !isFrame(override))
    damage = QStringLiteral("first bar override at frame %1").arg(override);
  else if (!(std::abs(barOffset * _sampleRate / detected * 60.0) < static_cast<double>(frameEnd)))
    damage = QStringLiteral("bar offset %1").arg(barOffset);
  if (!damage.isEmpty()) {
    _context.warn(QStringLiteral("The beat record of the analysis file is damaged (%1)").arg(damage));
    return false;
  }
  auto walker = std::make_shared<BeatWalker>(_onsets, _sampleRate, _trackLength, detected, firstBar, _context);
  // The onsets come first in the stream. A failure may leave them half read, hence the clear; the
  // grid hasn't been touched yet.
  if (!_onsets->read(in) || !walker->read(in)) {
    _onsets->clear();
    _context.warn(QStringLiteral("The beat lists of the analysis record are damaged"));
    return false;
  }
  _change([&](BeatGrid& grid) {
    grid.setDetectedBpm(detected);
    if (sample) {
      grid.setCorrectedBpm(version < 9 ? detected : second);
    } else {
      // From version 6 on, a second tempo of zero or less stands for the detected one; older
      // records keep it here and are handled below.
      grid.setAnalysedBpm(version >= 6 && !(second > 0.0) ? detected : second);
    }
    grid.setFirstBarPositionValue(firstBar);
    grid.setFirstBarOverride(override);
    grid.setBarOffsetValue(barOffset);
    grid.setWalker(walker);
    if (version > 5) {
      // Anchors take the bar offset as a shift in frames, after which it is zeroed so it can't
      // count twice. Without anchors it stays in the grid.
      if (walker->anchorCount(true) > 0) {
        grid.editWalker()->shiftAll(grid.barOffset() * _sampleRate / detected * 60.0);
        grid.setBarOffsetValue(0.0);
      }
    } else if (!(grid.analysedBpm() > 0.0)) {
      grid.setAnalysedBpm(detected);
    } else {
      grid.setBpm(grid.analysedBpm(), grid.getFirstBarPosition());
      grid.setBarOffsetValue(0.0);
    }
    grid.recomputeBpm();
  });
  return true;
}

// ---- publication -------------------------------------------------------------------------------

void BeatDetector::_change(const std::function<void(BeatGrid&)>& change) {
  // The lock keeps two changes from copying the same grid and losing one of them. It isn't
  // recursive, so change must not call an edit method of this class.
  std::lock_guard<std::mutex> changing(_changeLock);
  auto copy = std::make_unique<BeatGrid>(*_grid);
  change(*copy);
  // The old grid is held until synchronize returns, as readers that loaded it from _live before
  // the store may still be using it.
  std::unique_ptr<BeatGrid> old = std::move(_grid);
  _grid = std::move(copy);
  _live.store(_grid.get());
  _readers.synchronize();
}

// ---- queries -----------------------------------------------------------------------------------

double BeatDetector::getBpm() const {
  return withGrid([](const BeatGrid& grid) { return grid.getBpm(); });
}

double BeatDetector::getBeatLength() const {
  return _sampleRate / getBpm() * 60.0;
}

double BeatDetector::getDetectedBpm() const {
  return withGrid([](const BeatGrid& grid) { return grid.detectedBpm(); });
}

void BeatDetector::getBeatInfo(int32_t p, int32_t* beat, int32_t* number, double* fraction) const {
  // All three results come from one grid. Two separate queries may see different grids if a change
  // falls between them.
  withGrid([&](const BeatGrid& grid) { grid.getBeatInfo(p, beat, number, fraction); });
}

void BeatDetector::getPreviousBeat(int32_t p, int32_t* beat, int32_t* number, double* fraction) const {
  withGrid([&](const BeatGrid& grid) { grid.getPreviousBeat(p, beat, number, fraction); });
}

double BeatDetector::getBpmAt(int32_t p, bool* valid) const {
  return withGrid([&](const BeatGrid& grid) { return grid.getBpmAt(p, valid); });
}

double BeatDetector::getBeatLengthAt(int32_t p, bool* valid) const {
  return withGrid([&](const BeatGrid& grid) { return grid.getBeatLengthAt(p, valid); });
}

int32_t BeatDetector::getBeatIndexAt(int32_t p) const {
  return withGrid([&](const BeatGrid& grid) { return grid.getBeatIndexAt(p); });
}

int32_t BeatDetector::getFirstBarPosition() const {
  return withGrid([](const BeatGrid& grid) { return grid.getFirstBarPosition(); });
}

double BeatDetector::getBarOffset() const {
  return withGrid([](const BeatGrid& grid) { return grid.barOffset(); });
}

int32_t BeatDetector::getAnchorCount() const {
  return withGrid([](const BeatGrid& grid) { return grid.getAnchorCount(); });
}

void BeatDetector::getBeats(int32_t* records, int32_t room, int32_t* count) const {
  withGrid([&](const BeatGrid& grid) { grid.getBeats(records, room, count); });
}

int32_t BeatDetector::secondsToPosition(double seconds) const {
  return withGrid([&](const BeatGrid& grid) { return grid.secondsToPosition(seconds); });
}

// ---- edits -------------------------------------------------------------------------------------

void BeatDetector::setFirstBarPosition(int32_t p) {
  // Each edit copies the grid and synchronises with its readers, so a series of edits pays that
  // price each time.
  _change([p](BeatGrid& grid) { grid.setFirstBarPosition(p); });
}

void BeatDetector::setBarOffset(int32_t offset) {
  _change([offset](BeatGrid& grid) { grid.setBarOffset(offset); });
}

void BeatDetector::setBeatAnchor(int32_t p, bool set) {
  _change([p, set](BeatGrid& grid) { grid.setBeatAnchor(p, set); });
}

void BeatDetector::moveAnchor(int32_t from, int32_t to) {
  _change([from, to](BeatGrid& grid) { grid.moveAnchor(from, to); });
}

void BeatDetector::setCorrectedBpm(double bpm) {
  _change([bpm](BeatGrid& grid) { grid.setCorrectedBpm(bpm); });
}

void BeatDetector::setBpm(double bpm, int32_t firstBar) {
  // Tempo and first bar go out in one publication, so readers don't see one new and the other old.
  _change([bpm, firstBar](BeatGrid& grid) { grid.setBpm(bpm, firstBar); });
}

void BeatDetector::setGuessedBpm(double bpm) {
  _change([bpm](BeatGrid& grid) { grid.setGuessedBpm(bpm); });
}

void BeatDetector::resetTempo() {
  _change([](BeatGrid& grid) { grid.resetTempo(); });
}

void BeatDetector::recomputeBpm() {
  _change([](BeatGrid& grid) { grid.recomputeBpm(); });
}
