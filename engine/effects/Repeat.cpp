/*
 * Keeps the deck's latest input in a short ring, on or off, and on request copies it into a larger
 * capture, appends live input there and plays it as a loop. The engine thread leaves requests and
 * sizes in atomics and publishes the arrays. In a block the audio thread takes the request,
 * records into the ring, then loops and fades. setBeatPhase times the ring's restarts and so a
 * capture's start; setTempo and applyParameters set the lengths _loop reads by.
 */
#include "engine/effects/Repeat.h"

#include <QDebug>
#include <algorithm>
#include <cmath>

#include "common/state/StateMap.h"
#include "common/state/translators/StringTranslator.h"
#include "engine/core/DenormalCheck.h"
#include "engine/core/EngineListener.h"
#include "engine/effects/PassThrough.h"

namespace {

constexpr const char* kRepeatGainPath = "/Constants/AdditionalGainRepeat";
constexpr const char* kMaximumPath = "/Constants/RepeatMaxLoopSize";
constexpr const char* kMinimumPath = "/Constants/RepeatMinLoopSize";
constexpr const char* kSyncPath = "/Constants/RepeatLoopStartSync";
// The largest sizes a constant may set: beyond them the arrays or the loop divisions would not fit.
constexpr double kMaximumSizeLimit = 8.0;  // bars: 64 s of capture
// At both limits the product 65536 × 8 × 4 is 2^21 divisions, which an int still holds.
constexpr double kMinimumSizeLimit = 65536.0;
constexpr double kSyncLimit = 1024.0;
// Above this knob value the lengths between the powers of two are reached.
constexpr double kPowerKnee = 0.62;
// Makes the upper range end at the full exponent: at knob 1 the factor is 1.202 − 0.202 = 1.
constexpr double kUpperSlope = 1.202;
// Crossfades and fades last one millisecond.
constexpr double kFadeSeconds = 0.001;
// The capture buffers hold maximum size × 16 seconds.
constexpr double kCaptureSecondsPerBar = 16.0;
// Used for a tempo of zero or less, because the loop lengths divide by the tempo.
constexpr double kLowestTempo = 0.1;

// The process-wide arrays, by deck and place. Engine thread only.
std::shared_ptr<RepeatBuffers>& tableEntry(int deck, int place) {
  static std::shared_ptr<RepeatBuffers> table[Repeat::kTableDecks][Repeat::kTablePlaces];
  return table[deck][place];
}

std::shared_ptr<RepeatBuffers> newBuffers(double rate, size_t capacity, size_t ringLength) {
  auto buffers = std::make_shared<RepeatBuffers>();
  buffers->sampleRate = rate;
  buffers->captureLeft.assign(capacity, 0.0);
  buffers->captureRight.assign(capacity, 0.0);
  buffers->ringLeft.assign(ringLength, 0.0);
  buffers->ringRight.assign(ringLength, 0.0);
  return buffers;
}

/// x brought into [0, length) (length > 0, x ≥ 0).
double wrap(double x, double length) {
  return x >= length ? std::fmod(x, length) : x;
}

}  // namespace

// ---- loop sizes --------------------------------------------------------------------------------------

RepeatLoopSize repeatLoopSize(double knob, bool triplet, double minimumSize, double maximumSize) {
  // clamp alone would let NaN through, so a knob that is not finite counts as 0, the longest loop.
  knob = std::isfinite(knob) ? std::clamp(knob, 0.0, 1.0) : 0.0;
  // With sizes 256 and 2 this is log2(2048) = 11, the number of halvings from the longest loop to
  // the shortest.
  const double d = std::trunc(std::log2(minimumSize * maximumSize * 4.0));
  // Up to the knee the exponent is cut to a whole number: knob 0.5 gives 5, so 32 divisions, shown
  // as "1/16". Above it the fraction stays: knob 0.8 gives 0.7596 × 11 ≈ 8.36, so 327 divisions.
  const double power = knob <= kPowerKnee ? std::trunc(d * knob) : (knob * kUpperSlope - (kUpperSlope - 1.0)) * d;
  RepeatLoopSize size;
  size.divisions = std::max(1, static_cast<int>(std::pow(2.0, std::max(power, 0.0))));
  // Triplets begin at a quarter bar: with a maximum of 2, 8 divisions become 12 loops in the same
  // span, a fraction of 1/12 shown as "1/4T".
  size.triplet = triplet && size.divisions / maximumSize >= 4.0;
  size.fraction = size.triplet ? 1.0 / (1.5 * size.divisions) : 1.0 / size.divisions;
  return size;
}

QString RepeatLoopSize::text(double maximumSize) const {
  if (triplet)
    return QStringLiteral("1/%1T").arg(static_cast<int>(divisions / maximumSize));
  if (divisions >= maximumSize)
    return QStringLiteral("1/%1").arg(static_cast<int>(divisions / maximumSize));
  return QStringLiteral("%1 bars").arg(static_cast<int>(maximumSize / divisions));
}

// ---- engine thread -----------------------------------------------------------------------------------

Repeat::Repeat(int deckIndex, int placeIndex, double sampleRate, EngineListener* listener, int tripletMode)
    : PublishedUnitsEffect<RepeatBuffers>(deckIndex, placeIndex, sampleRate, listener), _triplet(tripletMode != 0) {
  if (StateMap* map = listener ? listener->stateMap() : nullptr) {
    for (ilx::RefPtr<Property>* constant : {&_gainConstant, &_maximumConstant, &_minimumConstant, &_syncConstant}) {
      // The member's address picks the path; a further constant in the list would need its own
      // case, or it would get the sync path.
      const char* path = constant == &_gainConstant      ? kRepeatGainPath
                         : constant == &_maximumConstant ? kMaximumPath
                         : constant == &_minimumConstant ? kMinimumPath
                                                         : kSyncPath;
      *constant = map->getProperty(path);
      if (*constant)
        (*constant)->addObserver(this);
    }
  }
  // After the observation: the constants apply from their next change on.
  _maximumSize.store(2.0, std::memory_order_relaxed);
  _minimumSize.store(256.0, std::memory_order_relaxed);
  _loopStartSync.store(16.0, std::memory_order_relaxed);
  setOutputGain(1.0);
  // Needs the maximum size stored above, which sets the array lengths.
  publishUnits();
  setForcedActive(true);
  setKnobLabel(QStringLiteral("Size"));
  setKnobToolTip(QStringLiteral("Size"));
  setButtonLabel(QStringLiteral("Capture"));
  setButtonToolTip(QStringLiteral("Capture"));
  updateValueText();
}

Repeat::~Repeat() {
  for (ilx::RefPtr<Property>* constant : {&_gainConstant, &_maximumConstant, &_minimumConstant, &_syncConstant})
    if (*constant)
      (*constant)->removeObserver(this);
}

std::shared_ptr<RepeatBuffers> Repeat::makeUnits() {
  const double rate = sampleRate();
  const bool valid = rate > 0.0 && std::isfinite(rate);
  // At 44.1 kHz and a maximum of 2 this is 1,411,200 frames. Sixteen seconds is a four-beat bar at
  // 15 BPM; at slower tempos _updateLengths clamps the loop to the arrays.
  const size_t capacity =
      valid ? static_cast<size_t>(rate * _maximumSize.load(std::memory_order_relaxed) * kCaptureSecondsPerBar) : 0;
  const size_t ringLength = valid ? static_cast<size_t>(rate) : 0;
  // Without a valid rate the arrays are empty, and the entry keeps what it holds.
  if (!valid || deckIndex() < 0 || deckIndex() >= kTableDecks || placeIndex() < 0 || placeIndex() >= kTablePlaces)
    return newBuffers(rate, capacity, ringLength);
  std::shared_ptr<RepeatBuffers>& entry = tableEntry(deckIndex(), placeIndex());
  // Only the table holds the entry: no other Repeat, and no block, can use its arrays.
  if (entry && entry.use_count() == 1 && entry->sampleRate == rate && entry->captureLeft.size() >= capacity &&
      entry->ringLeft.size() >= ringLength) {
    // The ring needs no clearing: takePublishedUnits sets its index to 0, and _capture copies only
    // frames below the index.
    std::fill(entry->captureLeft.begin(), entry->captureLeft.end(), 0.0);
    std::fill(entry->captureRight.begin(), entry->captureRight.end(), 0.0);
    return entry;
  }
  // This drops only the table's share of the old arrays; another holder keeps them alive.
  entry = newBuffers(rate, capacity, ringLength);
  return entry;
}

void Repeat::setSampleRate(double rate) {
  Effect::setSampleRate(rate);
  publishUnits();
  markParametersChanged();
}

void Repeat::setEnabled(bool on) {
  Effect::setEnabled(on);
  // There is one slot, so switching on and off between two blocks leaves only the switch-off.
  _request.store(on ? kCaptureOnSwitch : kSwitchOff, std::memory_order_release);
}

void Repeat::setTripletMode(int mode) {
  _triplet.store(mode != 0, std::memory_order_relaxed);
  markParametersChanged();
  updateValueText();
}

void Repeat::updateParameterNames() {
  // While off nothing is stored, so a button press cannot overwrite a switch-off that still waits.
  // The button's state is not read: each call while on asks for a capture.
  if (isEnabled())
    _request.store(kCaptureOnButton, std::memory_order_release);
}

void Repeat::updateValueText() {
  const double maximum = _maximumSize.load(std::memory_order_relaxed);
  const RepeatLoopSize size = repeatLoopSize(knobValue(), _triplet.load(std::memory_order_relaxed),
                                             _minimumSize.load(std::memory_order_relaxed), maximum);
  setKnobValueText(size.text(maximum));
}

void Repeat::stateChanged(Property* property) {
  ilx::RefPtr<StringTranslator> text = property ? property->translatorAs<StringTranslator>() : nullptr;
  if (!text)
    return;
  if (property == _gainConstant.get())
    setOutputGain(text->toFloat());
  else if (property == _maximumConstant.get())
    _takeSize(property, _maximumSize, kMaximumSizeLimit, kMaximumPath);
  else if (property == _minimumConstant.get())
    _takeSize(property, _minimumSize, kMinimumSizeLimit, kMinimumPath);
  else if (property == _syncConstant.get())
    _takeSize(property, _loopStartSync, kSyncLimit, kSyncPath);
}

void Repeat::_takeSize(Property* property, std::atomic<double>& size, double limit, const char* name) {
  const QString text = property->translatorAs<StringTranslator>()->string();
  bool ok = false;
  const double value = text.toDouble(&ok);
  // Zero must stay out: log2 in repeatLoopSize would not be finite, and the maximum is also a
  // divisor.
  if (!ok || !std::isfinite(value) || value <= 0.0 || value > limit) {
    qWarning().noquote() << QStringLiteral("Repeat: %1 takes a number above 0 and up to %2, not \"%3\"; it stays %4")
                                .arg(QLatin1String(name))
                                .arg(limit)
                                .arg(text)
                                .arg(size.load(std::memory_order_relaxed));
    return;
  }
  size.store(value, std::memory_order_relaxed);
}

// ---- audio thread ------------------------------------------------------------------------------------

bool Repeat::takePublishedUnits() {
  if (!PublishedUnitsEffect<RepeatBuffers>::takePublishedUnits())
    return false;
  const RepeatBuffers& buffers = units();
  // Taken from the arrays, not from the sizes asked for, as a reused table entry can be larger.
  _capacity = static_cast<int>(buffers.captureLeft.size());
  _ringLength = static_cast<int>(buffers.ringLeft.size());
  _loopLength = _longestLoop = std::max(_ringLength, 1);
  _ringIndex = 0;
  _fadeLength = std::max(kFadeSeconds * sampleRate(), 1.0);
  _capturePosition = _readPosition = _loopPhase = _crossfadeTarget = 0.0;
  _crossfading = false;
  return true;
}

void Repeat::applyParameters() {
  _loopFraction =
      repeatLoopSize(knobValue(), _triplet.load(std::memory_order_relaxed),
                     _minimumSize.load(std::memory_order_relaxed), _maximumSize.load(std::memory_order_relaxed))
          .fraction;
  _updateLengths();
}

void Repeat::_updateLengths() {
  // Lengths count captured frames, so the tempo at capture rules while there is one; later tempo
  // changes act through _rate.
  const double tempo = _capturedTempo > 0.0 ? _capturedTempo : _tempo;
  const double rate = sampleRate();
  const double capacity = std::max(_capacity, 1);
  // The fraction is of eight beats: at 120 BPM, 44.1 kHz and 1/32 it gives 0.5 × 8 / 32 × 44100 =
  // 5512.5, cut to 5512 frames. The clamp also covers a maximum size raised after the arrays were
  // made.
  _loopLength = std::clamp(std::trunc(60.0 / tempo * _loopFraction * 8.0 * rate), 1.0, capacity);
  _longestLoop = std::clamp(60.0 / tempo * rate * _maximumSize.load(std::memory_order_relaxed) * 4.0, 1.0, capacity);
}

void Repeat::setTempo(double bpm) {
  if (!isEnabled())
    return;
  const double tempo = bpm > 0.0 ? bpm : kLowestTempo;
  // A repeated tempo changes nothing, unless no captured tempo is set: then this call must supply
  // it.
  if (tempo == _tempo && _capturedTempo > 0.0)
    return;
  if (_capturedTempo <= 0.0)
    _capturedTempo = tempo;
  _tempo = tempo;
  // Before the longest loop is recorded the rate is left alone, since _loop also writes by it and
  // another step would skip or overwrite frames. Afterwards a capture from 120 BPM at 126 BPM runs
  // at 1.05.
  if (_capturePosition >= _longestLoop)
    _rate = tempo / _capturedTempo;
  _updateLengths();
}

void Repeat::setBeatPhase(double barPhase) {
  if (!isEnabled())
    return;
  const double sync = _loopStartSync.load(std::memory_order_relaxed);
  // Phase 0.3 of a bar with 16 sync steps is 4.8, so the ring is 0.8 of the way to its next
  // restart.
  const double units = barPhase * sync;
  _ringPhase = units - std::floor(units);
  // The share of a sync step per frame: at 120 BPM and 44.1 kHz about 0.00018, one restart every
  // 5512.5 frames.
  _ringStep = sync * 0.25 * _tempo / (60.0 * sampleRate());
}

void Repeat::_capture(bool atCurrentTempo) {
  _rate = 1.0;
  // A switch-on leaves the captured tempo to setTempo, which fills it in when it is unset.
  if (atCurrentTempo)
    _capturedTempo = _tempo;
  RepeatBuffers& buffers = units();
  // The ring's frames since its last restart lie below _ringIndex. A maximum size under 1/16 makes
  // the capture shorter than the one-second ring, hence the limit.
  const int frames = std::min(_ringIndex, _capacity);
  std::copy(buffers.ringLeft.begin(), buffers.ringLeft.begin() + frames, buffers.captureLeft.begin());
  std::copy(buffers.ringRight.begin(), buffers.ringRight.begin() + frames, buffers.captureRight.begin());
  // With 2000 frames copied, playback starts at frame 2000, level with the live input, while the
  // loop's start stays at the sync boundary.
  _capturePosition = _readPosition = _loopPhase = frames;
  _ringIndex = 0;
  _crossfading = false;
  _mode = _Mode::FadingIn;
  _fadeCounter = 0.0;
  _updateLengths();
}

void Repeat::processBlock(const double* inLeft, const double* inRight, double* outLeft, double* outRight, int count) {
  if (_capacity <= 0 || _ringLength <= 0) {
    Velk::passThrough(inLeft, inRight, outLeft, outRight, count);
    return;
  }
  // Must come before the ring is written: _loop appends this block to the capture itself, so a
  // ring already holding it would put it in twice. Exchanging for kNone makes each request act
  // once.
  switch (_request.exchange(kNone, std::memory_order_acq_rel)) {
    case kCaptureOnSwitch:
      _capture(false);
      break;
    case kCaptureOnButton:
      _capture(true);
      break;
    case kSwitchOff:
      _mode = _Mode::FadingOut;
      _capturedTempo = -1.0;
      _rate = 1.0;
      _fadeCounter = 0.0;
      break;
    default:
      break;
  }

  RepeatBuffers& buffers = units();
  for (int i = 0; i < count; ++i) {
    // The phase moves before the write, so the first frame past a boundary lands at index 0.
    _ringPhase += _ringStep;
    if (_ringPhase >= 1.0) {
      _ringIndex = 0;
      _ringPhase -= std::floor(_ringPhase);
    }
    buffers.ringLeft[_ringIndex] = inLeft[i];
    buffers.ringRight[_ringIndex] = inRight[i];
    if (++_ringIndex >= _ringLength)
      _ringIndex = 0;
  }

  if (_mode == _Mode::PassThrough) {
    Velk::passThrough(inLeft, inRight, outLeft, outRight, count);
  } else {
    // Fills the output before the fades read the input again, so the two must be separate buffers.
    _loop(inLeft, inRight, outLeft, outRight, count);
    for (int i = 0; i < count; ++i) {
      if (_mode == _Mode::FadingIn) {
        // At 44.1 kHz the fade length is 44.1, so the fade ends after 45 frames.
        const double c = _fadeCounter / _fadeLength;
        outLeft[i] = (1.0 - c) * inLeft[i] + c * outLeft[i];
        outRight[i] = (1.0 - c) * inRight[i] + c * outRight[i];
        if (++_fadeCounter >= _fadeLength)
          _mode = _Mode::Looping;
      } else if (_mode == _Mode::FadingOut) {
        const double c = _fadeCounter / _fadeLength;
        outLeft[i] = c * inLeft[i] + (1.0 - c) * outLeft[i];
        outRight[i] = c * inRight[i] + (1.0 - c) * outRight[i];
        if (++_fadeCounter >= _fadeLength)
          _mode = _Mode::PassThrough;
      } else if (_mode == _Mode::PassThrough) {
        // Reached when the fade-out ends inside the block: _loop has already written loop sound
        // over the remaining frames.
        outLeft[i] = inLeft[i];
        outRight[i] = inRight[i];
      }
    }
  }
  VELK_DENORMAL_CHECK();
}

void Repeat::_loop(const double* inLeft, const double* inRight, double* outLeft, double* outRight, int count) {
  RepeatBuffers& buffers = units();
  const double capacity = _capacity;
  // Recording comes before reading, because at first playback runs level with the input and needs
  // this block's frames. It stops once the arrays are full.
  for (int i = 0; i < count && _capturePosition < capacity; ++i) {
    const int at = static_cast<int>(_capturePosition);
    buffers.captureLeft[at] = inLeft[i];
    buffers.captureRight[at] = inRight[i];
    _capturePosition += _rate;
  }
  _longestLoop = std::clamp(_longestLoop, 1.0, capacity);
  _loopLength = std::clamp(_loopLength, 1.0, capacity);
  _readPosition = wrap(_readPosition, capacity);
  _crossfadeTarget = wrap(_crossfadeTarget, capacity);
  // A new tempo or maximum size can make the longest loop shorter than the stored phase.
  _loopPhase = wrap(_loopPhase, _longestLoop);
  const double crossfadeLength = _fadeLength;
  const double* left = buffers.captureLeft.data();
  const double* right = buffers.captureRight.data();
  for (int i = 0; i < count; ++i) {
    const int read = static_cast<int>(_readPosition);
    if (!_crossfading) {
      outLeft[i] = left[read];
      outRight[i] = right[read];
      _readPosition = wrap(_readPosition + _rate, capacity);
      _loopPhase = wrap(_loopPhase + _rate, _longestLoop);
      // Where the loop should be reading. With 5512 frames, g drops to 0 when the phase reaches
      // 5512 while the read position runs on, and the difference starts a crossfade. A knob turn
      // that moves g is faded the same way.
      const double g = std::fmod(_loopPhase, _loopLength);
      if (g != _readPosition) {
        _crossfading = true;
        _crossfadeTarget = g;
        _crossfadeCounter = 0.0;
      }
    } else {
      const int target = static_cast<int>(_crossfadeTarget);
      const double u = _crossfadeCounter / crossfadeLength;
      outLeft[i] = (1.0 - u) * left[read] + u * left[target];
      outRight[i] = (1.0 - u) * right[read] + u * right[target];
      _readPosition = wrap(_readPosition + _rate, capacity);
      _crossfadeTarget = wrap(_crossfadeTarget + _rate, capacity);
      _loopPhase = wrap(_loopPhase + _rate, _longestLoop);
      // Counts captured frames, so at a higher rate the crossfade takes fewer output frames.
      _crossfadeCounter += _rate;
      if (_crossfadeCounter >= crossfadeLength) {
        _crossfading = false;
        _readPosition = _crossfadeTarget;
      }
    }
  }
}
