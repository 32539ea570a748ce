#include "engine/sources/stretch/TimeStretchReader.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "common/analysis/BeatDetector.h"
#include "common/state/files/ConstantsReader.h"
#include "engine/core/EngineListener.h"
#include "engine/sources/DirectAccessSource.h"

namespace {

/// The fade curve 0.5 - 0.5 cos, from 0 at entry 0 to 1 at the last entry; built once, never changed.
const std::array<double, TimeStretchReader::kFadeTableSize>& fadeTable() {
  static const std::array<double, TimeStretchReader::kFadeTableSize> table = [] {
    std::array<double, TimeStretchReader::kFadeTableSize> values{};
    const int last = TimeStretchReader::kFadeTableSize - 1;
    for (int i = 1; i < last; ++i)
      values[i] = 0.5 - 0.5 * std::cos(i * 3.1415926535 / TimeStretchReader::kFadeTableSize);
    values[0] = 0.0;
    values[last] = 1.0;
    return values;
  }();
  return table;
}

/// Frames a voice may lie beyond its fade (or before its start) before it is retired (dropped).
constexpr double kVoiceSlack = 5.0;
/// Output frames between two runs of the jump scheduler.
constexpr int32_t kSchedulerPeriod = 31;
/// Frames processRun gathers at most before it reads them.
constexpr int32_t kRunFrames = 128;

}  // namespace

TimeStretchReader::TimeStretchReader(std::shared_ptr<DirectAccessSource> source, EngineListener* listener)
    : _source(std::move(source)), _stretchedLength(_source ? _source->length() : 0) {
  const double trackRate = _source ? _source->sampleRate() : 44100.0;
  _crossFadeLength = static_cast<int32_t>(trackRate * 0.03);
  _minimumJump = static_cast<int32_t>(trackRate * 0.01);
  ConstantsReader constants(listener ? listener->stateMap() : nullptr, "/Constants/");
  _speedUpFade = constants.readFloat("TimeStretchSpeedUpFadeDuration", 0.025f);
  _speedDownFade = constants.readFloat("TimeStretchSpeedDownFadeDuration", 0.035f);
  _jumpsPerSecond = std::max(1, constants.readInt("TimeStretchJumpsPerSecond", 3));
  _fadeBehaviour = constants.readInt("StandartTimestretchFadeBehaviour", 0);
  fadeTable();
  _computeOffsets();
}

TimeStretchReader::~TimeStretchReader() = default;

double TimeStretchReader::fade(double x, double n) {
  const auto& table = fadeTable();
  const double d = kFadeTableSize * x / n;
  if (!(d >= 0.0))
    return table[0];
  const int i = d >= kFadeTableSize - 1 ? kFadeTableSize - 1 : static_cast<int>(d);
  if (i >= kFadeTableSize - 1)
    return table[kFadeTableSize - 1];
  const double t = d - i;
  return table[i] + t * (table[i + 1] - table[i]);
}

void TimeStretchReader::setSampleRate(double rate) {
  _sampleRate = rate;
  _computeOffsets();
  _recomputeJumpLengths();
}

void TimeStretchReader::_computeOffsets() {
  const double span = std::exp(4.0) - 1.0;
  for (int k = 0; k < kComparisonPoints; ++k)
    _offsets[k] = static_cast<int32_t>((std::exp(4.0 * k / kComparisonPoints) - 1.0) / span * _sampleRate * 0.02);
  _reference.reset(new float[static_cast<size_t>(_offsets[kComparisonPoints - 1]) + 1]);
}

void TimeStretchReader::setStretchFactor(double factor, int32_t shift) {
  _shiftPosition(shift);
  _factor = factor;
  _stretchedLength = static_cast<int32_t>((_source ? _source->length() : 0) / factor);
  _recomputeJumpLengths();
}

void TimeStretchReader::alignPosition(int32_t frames) {
  // The main stream moves with the caller (the last output position stays), and the next frame
  // cross-fades to the ideal position as after a jump, so the sound keeps no trace of where the
  // sync found it.
  if (frames != 0)
    _alignPending = true;
}

void TimeStretchReader::_shiftPosition(int32_t frames) {
  _lastOutput += frames;
  for (Voice& voice : _voices)
    voice.start += frames;
}

void TimeStretchReader::_recomputeJumpLengths() {
  const double fadeDuration = _factor > 1.0 ? _speedUpFade : _speedDownFade;
  const double j = std::clamp(std::abs(_factor - 1.0) / _jumpsPerSecond, 0.002, 0.01);
  _minimumJump = static_cast<int32_t>(j * _sampleRate);
  _crossFadeLength =
      static_cast<int32_t>(_factor > 1.0 ? fadeDuration * _sampleRate / _factor : fadeDuration * _sampleRate);
}

uint32_t TimeStretchReader::_random() {
  uint32_t x = _randomState;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  _randomState = x;
  return x;
}

// ---- rendering ---------------------------------------------------------------------------------

void TimeStretchReader::process(double position, double* left, double* right) {
  const double c = _rate * position;
  const bool shortFades = _fadeBehaviour == 1;
  const double threshold = shortFades ? 300.0 : 10000.0;
  const double divisor = shortFades ? 300.0 : 1000.0;
  if ((_alignPending || std::abs(c - _lastOutput) > threshold) && !_voices[kVoices - 1].active) {
    // A jump of the caller, or the sync's alignment: fade from where the sound is to the new position.
    _addVoice(c, std::trunc(_factor * c), static_cast<int32_t>(_sampleRate / divisor), true, true);
    _lastOutput = c;
    _alignPending = false;
  }
  const double d = c + _mainSource - _lastOutput;
  _source->readFrameInterpolated(d, _reverse, left, right);
  _mainSource = d;
  double f = d;
  for (int i = 0; i < kVoices; ++i) {
    if (_voices[i].active) {
      bool ended = false;
      f = _renderVoice(i, c, f, left, right, &ended);
      if (ended)
        --i;  // the later voices moved down into this slot
      continue;
    }
    if (_activeVoices < 2 && _schedulerCounter++ > kSchedulerPeriod) {
      _schedulerCounter = 0;
      _schedule(c, f);
    }
    break;
  }
  _lastOutput = c;
}

void TimeStretchReader::processRun(const double* positions, int32_t count, double* left, double* right) {
  const double threshold = _fadeBehaviour == 1 ? 300.0 : 10000.0;
  // The frames gathered since runStart: the main stream's positions, read in one go, and for the
  // frames inside the first voice's fade the voice's positions and the fade's gains, read and mixed
  // in one go after them. Gathering stops before a frame that needs more (a jump of the caller, a
  // second voice, a voice outside its fade), which process renders.
  double run[kRunFrames];
  double voiceRun[kRunFrames], keep[kRunFrames], take[kRunFrames];
  int32_t at[kRunFrames];
  double voiceLeft[kRunFrames], voiceRight[kRunFrames];
  int32_t runStart = 0, gathered = 0, fading = 0;
  const auto flush = [&] {
    if (gathered == 0)
      return;
    _source->readFramesInterpolated(run, gathered, _reverse, left + runStart, right + runStart);
    _source->readFramesInterpolated(voiceRun, fading, _reverse, voiceLeft, voiceRight);
    for (int32_t j = 0; j < fading; ++j) {
      double* l = left + at[j];
      double* r = right + at[j];
      *l = *l * keep[j] + take[j] * voiceLeft[j];
      *r = *r * keep[j] + take[j] * voiceRight[j];
    }
    gathered = fading = 0;
  };
  for (int32_t i = 0; i < count; ++i) {
    const double c = _rate * positions[i];
    Voice& voice = _voices[0];
    // How far the caller is into the first voice's fade, as _renderVoice has it.
    const double x = voice.eitherWay ? std::fabs(c - voice.start) : c - voice.start;
    const double n = voice.fadeLength;
    if (_alignPending || std::abs(c - _lastOutput) > threshold || _voices[1].active ||
        (voice.active && !(x >= 0.0 && x < n))) {
      flush();
      process(positions[i], left + i, right + i);
      runStart = i + 1;
      continue;
    }
    // What process does for such a frame, with the reads left for the flush.
    double f = c + _mainSource - _lastOutput;
    _mainSource = f;
    run[gathered] = f;
    if (voice.active) {
      f = c + voice.source - _lastOutput;
      double m = fade(n - 1 - x, n);
      double w = fade(x, n);
      if (voice.equalPower) {
        m = std::sqrt(m);
        w = std::sqrt(w);
      }
      voiceRun[fading] = f;
      keep[fading] = m;
      take[fading] = w;
      at[fading++] = i;
      voice.source = f;
    }
    ++gathered;
    if (_activeVoices < 2 && _schedulerCounter++ > kSchedulerPeriod) {
      _schedulerCounter = 0;
      _schedule(c, f);
    }
    _lastOutput = c;
    if (gathered == kRunFrames) {
      flush();
      runStart = i + 1;
    }
  }
  flush();
}

double TimeStretchReader::_renderVoice(int i, double c, double f, double* left, double* right, bool* ended) {
  Voice& voice = _voices[i];
  const double v = c + voice.source - _lastOutput;
  const double n = voice.fadeLength;
  // How far the caller has moved into the voice's fade. A jump of the caller fades over the
  // caller's own movement, backwards too (a deck that starts reversing right after a cue): a
  // planned jump lies ahead of a caller moving forward.
  const double x = voice.eitherWay ? std::fabs(c - voice.start) : c - voice.start;
  if (x >= 0.0 && x < n) {
    double vl = 0, vr = 0;
    _source->readFrameInterpolated(v, _reverse, &vl, &vr);
    double m = fade(n - 1 - x, n);
    double w = fade(x, n);
    if (voice.equalPower) {
      m = std::sqrt(m);
      w = std::sqrt(w);
    }
    *left = *left * m + w * vl;
    *right = *right * m + w * vr;
    voice.source = v;
    return v;
  }
  if (x >= n) {
    _source->readFrameInterpolated(v, _reverse, left, right);
    voice.source = v;
    if (x > n + kVoiceSlack) {
      _mainSource = voice.source;
      for (int k = i; k < kVoices - 1; ++k)
        _voices[k] = _voices[k + 1];
      _voices[kVoices - 1] = Voice{};
      _recount();
      *ended = true;
    }
    return v;
  }
  if (x < -kVoiceSlack) {
    // The caller moved back before this voice's start: it and the later ones are dropped.
    voice.source = f;
    for (int k = i; k < kVoices; ++k)
      _voices[k] = Voice{};
    _recount();
    *ended = true;
    return f;
  }
  return f;
}

void TimeStretchReader::_recount() {
  _activeVoices = 0;
  for (const Voice& voice : _voices)
    _activeVoices += voice.active;
}

void TimeStretchReader::_addVoice(double c, double target, int32_t fadeLength, bool equalPower, bool eitherWay) {
  for (Voice& voice : _voices) {
    if (voice.active)
      continue;
    voice = Voice{true, equalPower, c, fadeLength, target, eitherWay};
    _recount();
    _recomputeJumpLengths();
    return;
  }
}

// ---- jumps -------------------------------------------------------------------------------------

void TimeStretchReader::_schedule(double c, double y) {
  const int32_t e = static_cast<int32_t>(c * _factor);
  const double h = e - y;
  if (std::abs(h) > 0.1 * _sampleRate) {
    _addVoice(c, e + std::trunc((_factor - 1.0) * _crossFadeLength), _crossFadeLength, true);
    return;
  }
  if (y <= _windowStart || y >= _windowEnd) {
    double phase = 0.125;
    double beatLength = _sampleRate;
    if (_detector) {
      int32_t beat = 0, number = 0;
      _detector->getBeatInfo(static_cast<int32_t>(y), &beat, &number, &phase);
      beatLength = _detector->getBeatLengthAt(static_cast<int32_t>(y));
    }
    const int k = static_cast<int>(4.0 * phase);
    _oddQuarter = k % 2 != 0;
    const double r = 4.0 * phase - k;
    const double q = beatLength / 4.0;
    _windowEnd = static_cast<int32_t>(y + q * (1.0 - r));
    _windowStart = static_cast<int32_t>(y - r * q);
  }
  const int32_t s = static_cast<int32_t>(_windowEnd / _factor);
  const int32_t t = static_cast<int32_t>(s - c);
  const int32_t u = static_cast<int32_t>(_windowEnd - y);
  const double least = _factor <= 1.0 ? _minimumJump : 0.002 * _sampleRate;
  if (y + _crossFadeLength >= _windowEnd && std::abs(u - t) > least) {
    // The quarter-beat boundary sounds at its ideal output time.
    _planJump(c, _windowEnd - t, y, _oddQuarter ? 0.0 : 0.3);
    return;
  }
  if (e > _windowStart + 0.04 * _sampleRate) {
    const bool behind = _factor <= 1.0 ? y - _minimumJump > e : y + _minimumJump < e;
    if (behind)
      _planJump(c, e + static_cast<int32_t>((_factor - 1.0) * _crossFadeLength), y, 0.8);
  }
}

void TimeStretchReader::_planJump(double c, int32_t target, double y, double threshold) {
  if (_activeVoices >= kVoices)
    return;
  if (target < y - _crossFadeLength)
    target = static_cast<int32_t>(y - _crossFadeLength);
  const int32_t half = _crossFadeLength / 2;
  const int32_t match = _bestMatch(target + half, static_cast<int32_t>(y) + half, threshold);
  const int32_t moved = match - half;
  _matchedJumps += moved != target;
  _addVoice(c, moved, _crossFadeLength, moved == target);
}

double TimeStretchReader::_distance(const float* a, const float* b) const {
  double difference = 0.0;
  double scale = 0.0;
  for (int32_t offset : _offsets) {
    difference += std::abs(a[offset] - b[offset]);
    scale += std::max(std::abs(a[offset]), std::abs(b[offset]));
  }
  return scale == 0.0 ? difference : difference / scale;
}

int32_t TimeStretchReader::_bestMatch(int32_t a, int32_t b, double threshold) {
  if (_reverse || _factor > 2.0)
    return a;
  const int32_t w = static_cast<int32_t>(0.02 * _sampleRate);
  const int32_t span = _offsets[kComparisonPoints - 1] + 1;
  const float* reference = _source->getWindowSamples(0, b, span);
  if (!reference)
    return a;
  // The window's samples are only valid until its next call: the reference is kept in a copy.
  std::copy(reference, reference + span, _reference.get());
  const int32_t start = _factor > 1.0 ? a : a - w;
  const float* candidates = _source->getWindowSamples(0, start, span + w);
  if (!candidates)
    return a;
  double best = _distance(_reference.get(), candidates + (a - start));
  int32_t result = a;
  if (_factor > 1.0) {
    for (int32_t o = static_cast<int32_t>(_random() % 10) + 1; o < w; o += 10) {
      const double d = _distance(_reference.get(), candidates + o) * (1 + o / w);
      if (d < best) {
        best = d;
        result = a + o;
      }
    }
  } else {
    for (int32_t position = a - w + static_cast<int32_t>(_random() % 10); position < a; position += 10) {
      const double d = _distance(_reference.get(), candidates + (position - start)) * (1 + (a - position) / w);
      if (d < best) {
        best = d;
        result = position;
      }
    }
  }
  return threshold > best ? result : a;
}
