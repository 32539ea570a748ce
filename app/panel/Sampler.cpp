#include "app/panel/Sampler.h"

#include <QDebug>
#include <QtEndian>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "app/panel/ClampToInt.h"
#include "app/panel/WaveformPipeRecords.h"
#include "app/panel/WaveformRequestWriter.h"

using Velk::clampToInt;

namespace {

constexpr int kBeatRecordSize = 12;
// Below this many levels every level is kept up to date; above it the fine and coarse ones only.
constexpr int kAllLevelsBelow = 50;
constexpr int kCoarseLevels = 20;
// Window maxima of 2^1 to 2^5 peaks: any span of 2 to 63 peaks is covered by two windows of one size.
constexpr int kWindowOrders = 5;
constexpr int kLargestWindowFactor = (2 << kWindowOrders) - 1;

/// Reserves room for count values with its pages mapped at once: a fault for each page as the
/// values arrive costs far more (most of all in a virtual machine), and a level is written to its
/// end anyway.
void reserveMapped(std::vector<float>& values, size_t count) {
  if (values.capacity() >= count)
    return;
  values.reserve(count);
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  const uintptr_t begin = (uintptr_t(values.data() + values.size()) + page - 1) & ~(page - 1);
  const uintptr_t end = uintptr_t(values.data() + values.capacity()) & ~(page - 1);
  // Older kernels refuse the advice; the pages then fault in one by one as before.
  if (end > begin)
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#endif
}

/// The largest order whose window, 2^order peaks, fits into a span of factor peaks (factor >= 2).
int windowOrder(int factor) {
  int order = 0;
  while ((2 << order) <= factor)
    ++order;
  return order;
}

int32_t readInt(const char* data) {
  return qFromLittleEndian<qint32>(data);
}

double readDouble(const char* data) {
  const quint64 bits = qFromLittleEndian<quint64>(data);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The track rates the engine's decoders give; a rate outside them counts as none (no grid, one
// level), so that a damaged message cannot ask for a marker per frame.
constexpr double kLowestRate = 1000.0;
constexpr double kHighestRate = 1000000.0;
// The most markers a regular grid holds: a day and a half of track at two a second. Only a longer
// track (the longest, INT_MAX frames, at the lowest rate) spaces them wider.
constexpr int kMostRegularMarkers = 1 << 18;

/// A position moved by a distance, held to the range of a position.
int32_t offsetPosition(int32_t position, int32_t distance) {
  return static_cast<int32_t>(qBound<qint64>(INT32_MIN, qint64(position) + distance, INT32_MAX));
}

/// The data bytes a message type needs; -1 for an unknown type.
int neededLength(int type) {
  switch (static_cast<DataHeaderType>(type)) {
    case DataHeaderType::NewTrack:
    case DataHeaderType::TrackLoaded:
    case DataHeaderType::LoadAborted:
    case DataHeaderType::Samples:
    case DataHeaderType::BeatData:
      return 0;
    case DataHeaderType::TrackLength:
    case DataHeaderType::LoopIn:
    case DataHeaderType::LoopOut:
    case DataHeaderType::Cue:
    case DataHeaderType::ScratchWheelMode:
      return 4;
    case DataHeaderType::SampleRate:
    case DataHeaderType::BeatDataHeader:
    case DataHeaderType::QuickCue:
      return 8;
  }
  return -1;
}

/// The 0-based deck of a path's third section, "Deck<number>" in any case; -1 when there is none.
int deckIndexOf(const QString& path) {
  QString section = path.section('/', 2, 2);
  section.remove("Deck", Qt::CaseInsensitive);
  bool ok = false;
  const int number = section.toInt(&ok);
  return ok && number >= 1 ? number - 1 : -1;
}

}  // namespace

Sampler::Sampler(const QString& path, QObject* parent) : QObject(parent), _deckIndex(deckIndexOf(path)), _path(path) {
  _resetQuickCues();
}

Sampler::Sampler(QObject* parent) : Sampler(QString(), parent) {}

Sampler::~Sampler() {
  qDeleteAll(_beatMarkers);
  qDeleteAll(_pendingBeatMarkers);
  qDeleteAll(_quickCueMarkers);
}

void Sampler::setWaveformZoom(float zoom) {
  _eagerLevelCount = 2 * clampToInt(std::ceil(zoom * 0.425f), 0, INT_MAX / 2);
}

// ---- feed ------------------------------------------------------------------------------------------

void Sampler::addData(const char* data, int length, int type) {
  const int needed = neededLength(type);
  if (needed < 0) {
    qDebug() << "Sampler: Coult not add data because the DataHeaderType: " << type
             << " is unknown. Message has a length of: " << length;
    return;
  }
  if (length < needed) {
    qDebug() << "Sampler: Coult not add data because the DataHeaderType: " << type << " needs " << needed
             << " bytes. Message has a length of: " << length;
    return;
  }
  switch (static_cast<DataHeaderType>(type)) {
    case DataHeaderType::NewTrack:
      _reset();
      emit newTrack();
      break;
    case DataHeaderType::TrackLoaded:
      _expectedSampleCount = static_cast<int32_t>(_baseSamples.size());
      // No more peaks come to need the window maxima.
      std::vector<float>().swap(_windowMaxima);
      emit newTrackLoaded();
      break;
    case DataHeaderType::SampleRate:
      _setSampleRate(readDouble(data));
      break;
    case DataHeaderType::TrackLength:
      _trackLength = readInt(data);
      break;
    case DataHeaderType::Samples:
      _addSamples(data, length / int(sizeof(float)));
      break;
    case DataHeaderType::BeatDataHeader:
      _startBeatData(readInt(data), readInt(data + 4));
      break;
    case DataHeaderType::BeatData:
      _addBeats(data, length / kBeatRecordSize);
      break;
    case DataHeaderType::LoopIn:
      _setMarker(_loopInMarker, WaveformMarker::LoopInKind, readInt(data));
      break;
    case DataHeaderType::LoopOut:
      _setMarker(_loopOutMarker, WaveformMarker::LoopOutKind, readInt(data));
      break;
    case DataHeaderType::Cue:
      _setMarker(_cueMarker, WaveformMarker::CueKind, readInt(data));
      break;
    case DataHeaderType::QuickCue:
      _setQuickCue(qFromLittleEndian<quint32>(data), readInt(data + 4));
      break;
    case DataHeaderType::ScratchWheelMode:
      emit scratchWheelModeChanged(readInt(data));
      break;
    case DataHeaderType::LoadAborted:
      _reset();
      emit fileLoadAborted();
      break;
  }
}

void Sampler::_reset() {
  _baseSamples.clear();
  _loopInMarker.reset();
  _loopOutMarker.reset();
  _cueMarker.reset();
  _demandLevels.clear();
  _levels.clear();
  _builtFactors.clear();
  clearVisibleBeatMarkers();
  _tempoAnchors.clear();
  qDeleteAll(_beatMarkers);
  _beatMarkers.clear();
  _resetQuickCues();
  _parts.clear();
  // Beats announced for the previous track must not merge into the next one's grid.
  qDeleteAll(_pendingBeatMarkers);
  _pendingBeatMarkers.clear();
  _expectedBeatCount = 0;
  _peakMaximum = 0.0f;
  _processedSampleCount = 0;
  _anchorCount = 0;
  _trackLength = 0;
}

void Sampler::_setSampleRate(double rate) {
  _sampleRate = rate >= kLowestRate && rate <= kHighestRate ? rate : 0.0;
  _expectedSampleCount = std::max(0, _trackLength / kFramesPerPeak);
  // One level per whole second of track. A level coarser than the whole waveform would be empty,
  // so an odd rate cannot ask for more levels than there are peaks.
  const double seconds = _sampleRate > 0.0 && _trackLength > 0 ? _trackLength / _sampleRate : 0.0;
  _levelCount = clampToInt(seconds, 1, std::max(1, _expectedSampleCount));
  _coarseLevelStart = std::max(0, _levelCount - kCoarseLevels);
  _buildRegularGrid();
}

void Sampler::_buildRegularGrid() {
  const bool hadGrid = !_beatMarkers.isEmpty();
  _freeGrid();
  if (hadGrid) {
    // The anchors counted were beats of the grid just freed.
    _tempoAnchors.clear();
    _anchorCount = 0;
  }
  // A marker every half second, a downbeat every two seconds; without a rate there is no grid.
  const int halfSecond = clampToInt(_sampleRate / 2.0, 0, INT_MAX);
  const int spacing = std::max(halfSecond, _trackLength / kMostRegularMarkers + 1);
  const int count = halfSecond > 0 && _trackLength > 0 ? _trackLength / spacing : 0;
  _beatMarkers.reserve(count);
  for (int i = 0; i < count; ++i)
    _beatMarkers.append(WaveformMarker::beat(i * spacing, i, false));
  _regularBeatLength = count > 0 ? _trackLength / count : 0;
  emit regularBeatLengthChanged();
  emit phaseGridMarkersLoaded();
}

void Sampler::_freeGrid() {
  clearVisibleBeatMarkers();
  _tempoAnchors.erase(std::remove_if(_tempoAnchors.begin(), _tempoAnchors.end(),
                                     [this](WaveformMarker* anchor) { return _beatMarkers.contains(anchor); }),
                      _tempoAnchors.end());
  qDeleteAll(_beatMarkers);
  _beatMarkers.clear();
}

void Sampler::_addSamples(const char* data, int count) {
  const size_t held = _baseSamples.size();
  // The whole track's peaks are expected: grow once, not with every message.
  if (held == 0)
    reserveMapped(_baseSamples, static_cast<size_t>(std::max(0, _expectedSampleCount)));
  _baseSamples.resize(held + static_cast<size_t>(count));
  qFromLittleEndian<quint32>(data, count, _baseSamples.data() + held);
  // Only the peaks not folded in yet can raise the maximum.
  const int total = static_cast<int>(_baseSamples.size());
  for (int i = std::min(_processedSampleCount, total); i < total; ++i)
    if (_baseSamples[i] > _peakMaximum)
      _peakMaximum = _baseSamples[i];

  _fitLevels();
  // The factors to extend; the finest level is the base peaks themselves: a copy would cost a write
  // of every peak.
  std::vector<int> factors;
  auto add = [&factors](int first, int last) {
    for (int factor = std::max(2, first); factor <= last; ++factor)
      factors.push_back(factor);
  };
  if (_levelCount < kAllLevelsBelow) {
    add(1, _levelCount);
  } else {
    add(1, std::min(_eagerLevelCount, _levelCount));
    add(_coarseLevelStart, _levelCount);
  }
  for (int index : _demandLevels)
    add(index + 1, index + 1);
  // The windows reach back over the ragged end a fine level kept of the previous message; a level
  // further behind (one just made eager) reads the base peaks instead.
  _buildWindows(held > size_t(kLargestWindowFactor) ? held - size_t(kLargestWindowFactor) : 0);
  for (int factor : factors)
    _extendLevel(_builtLevel(factor), factor);
  _windowLength = 0;
  _processedSampleCount = total;
  emit newSamplesProcessed();
}

std::vector<float>& Sampler::_builtLevel(int factor) {
  std::optional<std::vector<float>>& level = _levels[static_cast<size_t>(factor - 1)];
  if (!level) {
    level.emplace();
    _builtFactors.insert(std::upper_bound(_builtFactors.begin(), _builtFactors.end(), factor), factor);
  }
  return *level;
}

void Sampler::_fitLevels() {
  if (static_cast<int>(_levels.size()) == _levelCount)
    return;
  _levels.resize(static_cast<size_t>(_levelCount));
  _builtFactors.erase(std::upper_bound(_builtFactors.begin(), _builtFactors.end(), _levelCount), _builtFactors.end());
  // A shorter plan (a later sample-rate message) drops the levels beyond it, demanded or not.
  _demandLevels.erase(
      std::remove_if(_demandLevels.begin(), _demandLevels.end(), [this](int index) { return index >= _levelCount; }),
      _demandLevels.end());
}

void Sampler::_extendLevel(std::vector<float>& level, int factor) const {
  const size_t built = level.size();
  const size_t wanted = _baseSamples.size() / static_cast<size_t>(factor);
  if (wanted <= built)
    return;
  // Room for the whole track at once: the level grows with every sample message.
  reserveMapped(level, std::max(wanted, static_cast<size_t>(std::max(0, _expectedSampleCount)) / factor));
  if (_extendFromWindows(level, factor, built, wanted))
    return;
  const float* base = _baseSamples.data();
  const int step = _finerSourceFactor(factor, wanted);
  if (step == 1) {
    for (size_t j = built; j < wanted; ++j) {
      const float* block = base + j * static_cast<size_t>(factor);
      float peak = 0.0f;
      for (int k = 0; k < factor; ++k)
        peak = block[k] > peak ? block[k] : peak;
      level.push_back(peak);
    }
    return;
  }
  // The maxima of a finer level cover the whole steps inside each value's span; the base peaks
  // only its ragged ends.
  const float* finer = _levels[static_cast<size_t>(step - 1)]->data();
  const size_t width = static_cast<size_t>(step);
  for (size_t j = built; j < wanted; ++j) {
    const size_t start = j * static_cast<size_t>(factor);
    const size_t end = start + static_cast<size_t>(factor);
    const size_t firstStep = (start + width - 1) / width;
    const size_t endStep = end / width;
    float peak = 0.0f;
    for (size_t k = start; k < firstStep * width; ++k)
      peak = base[k] > peak ? base[k] : peak;
    for (size_t i = firstStep; i < endStep; ++i)
      peak = finer[i] > peak ? finer[i] : peak;
    for (size_t k = endStep * width; k < end; ++k)
      peak = base[k] > peak ? base[k] : peak;
    level.push_back(peak);
  }
}

void Sampler::_buildWindows(size_t first) {
  const size_t total = _baseSamples.size();
  _windowFirst = first;
  _windowLength = total > first ? total - first : 0;
  if (_windowLength < 2) {
    _windowLength = 0;
    return;
  }
  _windowMaxima.resize(_windowLength * kWindowOrders);
  // Taking each peak as at least 0 (NaN as 0) makes the maximum of two windows the value the base
  // peaks give.
  const float* base = _baseSamples.data() + first;
  float* row = _windowMaxima.data();
  for (size_t i = 0; i + 1 < _windowLength; ++i) {
    const float a = base[i] > 0.0f ? base[i] : 0.0f;
    const float b = base[i + 1] > a ? base[i + 1] : a;
    row[i] = b;
  }
  for (int order = 2; order <= kWindowOrders; ++order) {
    const float* finer = row;
    row += _windowLength;
    const size_t half = size_t(1) << (order - 1);
    for (size_t i = 0; i + 2 * half <= _windowLength; ++i)
      row[i] = std::max(finer[i], finer[i + half]);
  }
}

bool Sampler::_extendFromWindows(std::vector<float>& level, int factor, size_t built, size_t wanted) const {
  const size_t width = static_cast<size_t>(factor);
  if (factor < 2 || factor > kLargestWindowFactor || built * width < _windowFirst ||
      wanted * width > _windowFirst + _windowLength)
    return false;
  const int order = windowOrder(factor);
  const float* row = _windowMaxima.data() + static_cast<size_t>(order - 1) * _windowLength;
  const size_t secondOffset = width - (size_t(1) << order);
  for (size_t j = built; j < wanted; ++j) {
    const size_t start = j * width - _windowFirst;
    level.push_back(std::max(row[start], row[start + secondOffset]));
  }
  return true;
}

int Sampler::_finerSourceFactor(int factor, size_t wanted) const {
  // Reads per value from a finer level of factor g: factor / g of its values, and up to g base
  // peaks at the ends unless g divides the factor. Only a level already extended over the span
  // qualifies.
  // Only the built levels are looked at: a coarse level's factor is thousands, and most factors
  // below it have no level.
  const size_t needed = wanted * static_cast<size_t>(factor);
  int best = 1;
  double bestCost = factor;
  for (const int g : _builtFactors) {
    if (g >= factor)
      break;
    if (g < 2 || _levels[static_cast<size_t>(g - 1)]->size() < needed / static_cast<size_t>(g))
      continue;
    const double cost = double(factor) / g + (factor % g == 0 ? 0 : g);
    if (cost < bestCost) {
      best = g;
      bestCost = cost;
    }
  }
  return best;
}

void Sampler::_startBeatData(int32_t status, int32_t valueCount) {
  // A header of another status belongs to the engine's own continuation runs.
  if (status != 0)
    return;
  qDeleteAll(_pendingBeatMarkers);
  _pendingBeatMarkers.clear();
  _expectedBeatCount = valueCount / 3;
  _tempoAnchors.clear();
  _anchorCount = 0;
  _sendTrackHasAnchors(0);
}

void Sampler::_addBeats(const char* data, int records) {
  for (int i = 0; i < records; ++i) {
    const char* record = data + i * kBeatRecordSize;
    WaveformMarker* marker = WaveformMarker::beat(readInt(record), readInt(record + 4), readInt(record + 8) == 1);
    if (marker->anchored) {
      if (_anchorCount < _beatMarkers.size() - 1)
        ++_anchorCount;
      _tempoAnchors.append(marker);
      if (_tempoAnchors.size() == 1)
        _firstAnchorPosition = marker->position;
      emit tempoAnchorsChanged();
    }
    _pendingBeatMarkers.append(marker);
  }
  // The engine may split the records a header announced over several messages.
  if (_pendingBeatMarkers.size() >= _expectedBeatCount)
    _takeOverPendingGrid();
}

void Sampler::_takeOverPendingGrid() {
  if (!_tempoAnchors.isEmpty())
    _sendTrackHasAnchors(1);
  _freeGrid();
  _beatMarkers.swap(_pendingBeatMarkers);
  _regularBeatLength = _beatMarkers.isEmpty() ? 0 : _trackLength / _beatMarkers.size();
  emit regularBeatLengthChanged();
  if (!_beatMarkers.isEmpty()) {
    _beatMarkers.prepend(
        WaveformMarker::beat(offsetPosition(_beatMarkers.first()->position, -_regularBeatLength), -1, false));
    _beatMarkers.append(
        WaveformMarker::beat(offsetPosition(_beatMarkers.last()->position, _regularBeatLength), -1, false));
    // Beat number -1 is no multiple of 4: the outer markers are no downbeats.
  }
  emit phaseGridMarkersLoaded();
}

void Sampler::_setMarker(std::unique_ptr<WaveformMarker>& marker, WaveformMarker::Kind kind, int32_t position) {
  if (marker)
    marker->position = position;
  else if (kind == WaveformMarker::CueKind)
    marker.reset(WaveformMarker::cue(kind, position, -1));
  else
    marker.reset(WaveformMarker::loop(kind, position));
  emit markerPositionChanged();
}

void Sampler::_setQuickCue(uint32_t index, int32_t position) {
  if (index >= static_cast<uint32_t>(kQuickCueCount)) {
    qDebug() << "Sampler: ignored a quick cue message for index" << index << "of" << kQuickCueCount << "quick cues";
    return;
  }
  _quickCueMarkers[static_cast<int>(index)]->position = position;
  emit markerPositionChanged();
}

void Sampler::_resetQuickCues() {
  qDeleteAll(_quickCueMarkers);
  _quickCueMarkers.clear();
  for (int number = 1; number <= kQuickCueCount; ++number)
    _quickCueMarkers.append(WaveformMarker::cue(WaveformMarker::QuickCueKind, -1, number));
}

void Sampler::_sendTrackHasAnchors(int value) {
  // A model no scrolling widget has given a writer (a deck the skin does not show) sends nothing.
  if (_requestWriter)
    _requestWriter->setTrackHasAnchors(_deckIndex, value);
}

// ---- reading ---------------------------------------------------------------------------------------

const std::vector<float>* Sampler::level(int index) const {
  if (index == 0 && !_levels.empty())
    return &_baseSamples;
  if (index < 0 || index >= static_cast<int>(_levels.size()) || !_levels[static_cast<size_t>(index)])
    return nullptr;
  return &*_levels[static_cast<size_t>(index)];
}

bool Sampler::hasWaveform() const {
  return !_baseSamples.empty() && _processedSampleCount > 0 && _trackLength > 0;
}

double Sampler::loadedFraction() const {
  if (_trackLength <= 0)
    return 0.0;
  return std::min(1.0, double(_processedSampleCount) * kFramesPerPeak / _trackLength);
}

float Sampler::sampleAt(double from, double to) {
  if (_levelCount <= 0)
    return 0.0f;
  const double width = to - from;
  const int peaks = _expectedSampleCount;
  const int index = clampToInt(width * peaks, 0, _levelCount - 1);
  const int factor = index + 1;
  const int expectedLength = static_cast<int>(std::floor(double(peaks) / factor + 0.5));
  if (expectedLength <= 0)
    return 0.0f;
  _fitLevels();
  std::optional<std::vector<float>>& built = _levels[static_cast<size_t>(index)];
  if (index > 0 && !built) {
    _extendLevel(_builtLevel(factor), factor);
    _demandLevels.append(index);
  }
  const std::vector<float>& level = index > 0 ? *built : _baseSamples;
  const int column = clampToInt((from - std::fmod(from, width)) * expectedLength, 0, expectedLength - 1);
  if (column >= static_cast<int>(level.size()))
    return 0.0f;
  const float value = level[static_cast<size_t>(column)];
  return value >= 0.0f && value <= 1.0f ? value : 0.0f;
}

bool Sampler::positionInColumn(double from, double to, int position) const {
  if (_trackLength <= 0)
    return false;
  const double width = to - from;
  const double at = double(position) / _trackLength;
  return from - std::fmod(from, width) <= at && at <= to + std::fmod(to, width);
}

bool Sampler::columnInRange(double from, double to, int start, int end) const {
  if (_trackLength <= 0)
    return false;
  const double width = to - from;
  const double columnStart = from - std::fmod(from, width);
  const double columnEnd = to - std::fmod(to, width);
  const double rangeStart = double(start) / _trackLength;
  const double rangeEnd = double(end) / _trackLength;
  return rangeStart <= columnStart && rangeStart <= columnEnd && rangeEnd >= columnStart && rangeEnd >= columnEnd;
}

int Sampler::beatIndexAtOrBefore(int position) const {
  if (_beatMarkers.isEmpty())
    return -1;
  // The grid is in position order: the first marker at or after the position by halving.
  const auto reached = std::lower_bound(_beatMarkers.cbegin(), _beatMarkers.cend(), position,
                                        [](const WaveformMarker* marker, int at) { return marker->position < at; });
  if (reached == _beatMarkers.cend())
    return 0;
  const int at = int(reached - _beatMarkers.cbegin());
  return at > 0 ? at - 1 : 0;
}

WaveformMarker* Sampler::beatAtOrBefore(int position) const {
  const int at = beatIndexAtOrBefore(position);
  return at >= 0 ? _beatMarkers[at] : nullptr;
}

WaveformMarker* Sampler::nextBeat(WaveformMarker* marker) const {
  const int at = marker ? _beatMarkers.indexOf(marker) : -1;
  return at >= 0 && at + 1 < _beatMarkers.size() ? _beatMarkers[at + 1] : nullptr;
}

WaveformMarker* Sampler::previousBeat(WaveformMarker* marker) const {
  const int at = marker ? _beatMarkers.indexOf(marker) : -1;
  return at > 0 ? _beatMarkers[at - 1] : nullptr;
}

bool Sampler::hasAnchorsOnBothSides(WaveformMarker* marker) const {
  if (!marker)
    return false;
  bool before = false;
  bool after = false;
  for (const WaveformMarker* anchor : _tempoAnchors) {
    before = before || anchor->position < marker->position;
    after = after || anchor->position > marker->position;
  }
  return before && after;
}

// ---- writing ---------------------------------------------------------------------------------------

void Sampler::setMostLeftSample(int sample) {
  if (sample == _mostLeftSample)
    return;
  _mostLeftSample = sample;
  emit mostLeftSampleChanged();
}

void Sampler::setMostRightSample(int sample) {
  if (sample == _mostRightSample)
    return;
  _mostRightSample = sample;
  emit mostRightSampleChanged();
}

void Sampler::addVisibleBeatMarker(WaveformMarker* marker) {
  // The marker's own flag, not a search of the list: a layout lists its markers in linear time.
  if (marker && !marker->listedVisible) {
    marker->listedVisible = true;
    _visibleBeatMarkers.append(marker);
  }
}

void Sampler::clearVisibleBeatMarkers() {
  for (WaveformMarker* marker : _visibleBeatMarkers) {
    marker->x = -1.0;
    marker->listedVisible = false;
  }
  _visibleBeatMarkers.clear();
}

void Sampler::decrementAnchorCount() {
  if (_anchorCount > 0)
    --_anchorCount;
}

void Sampler::removeTempoAnchor(WaveformMarker* marker) {
  _tempoAnchors.removeAll(marker);
  if (_tempoAnchors.isEmpty())
    _sendTrackHasAnchors(0);
  emit tempoAnchorsChanged();
}

void Sampler::setParts(QVector<WaveformPart> parts) {
  _parts = std::move(parts);
  emit markerPositionChanged();
}

void Sampler::switchLoop() {
  if (!_loopInMarker || !_loopOutMarker)
    return;
  const int32_t in = _loopInMarker->position;
  const int32_t out = _loopOutMarker->position;
  if ((in != 0 || out != _trackLength) && in < out)
    _loopActive = !_loopActive;
}
