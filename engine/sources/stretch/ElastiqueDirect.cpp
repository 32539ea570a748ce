#include "engine/sources/stretch/ElastiqueDirect.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "engine/audio/Device.h"
#include "engine/sources/DirectAccessSource.h"
#include "platform/timestretch/TimeStretchKit.h"

namespace {

constexpr int32_t kChunkFrames = Velk::TimeStretchKit::kMaxFetchFrames;
constexpr int32_t kFirstRunLead = 1024;  // source frames the first chunk starts ahead of playback
constexpr int32_t kBackwardsRange = 4096;
constexpr int32_t kForwardRange = 2048;
constexpr int32_t kMaxCountedStep = 40;

int32_t truncated(double value) {
  return static_cast<int32_t>(std::trunc(value));
}

// The parabola through (0, p0), (1, p1), (2, p2) at s.
double parabola(double p0, double p1, double p2, double s) {
  const double a = (p0 + p2) / 2.0 - p1;
  return p0 + s * (p1 - p0 - a) + a * s * s;
}

}  // namespace

struct ElastiqueDirect::Kit {
  std::unique_ptr<Velk::TimeStretchKit> stretcher;
  std::vector<float> inLeft, inRight;
  Chunk a, b;  // a the newest output chunk, b the one before
};

ElastiqueDirect::ElastiqueDirect(std::shared_ptr<DirectAccessSource> source, int mode, Device* device)
    : _source(std::move(source)),
      _mode(mode),
      _device(device),
      _trackLength(_source ? _source->length() : 0),
      _stretchedLength(_trackLength) {
  setSampleRate(44100.0);
}

ElastiqueDirect::~ElastiqueDirect() = default;

std::unique_ptr<ElastiqueDirect::Kit> ElastiqueDirect::_buildKit(double rate, int mode, bool finer) {
  auto kit = std::make_unique<Kit>();
  kit->stretcher =
      Velk::TimeStretchKit::create(2, static_cast<float>(rate), std::max(0, mode),
                                   finer ? Velk::TimeStretchKit::Engine::Finer : Velk::TimeStretchKit::Engine::Faster);
  if (!kit->stretcher)
    return nullptr;
  kit->inLeft.assign(Velk::TimeStretchKit::kMaxFeedFrames, 0.0f);
  kit->inRight.assign(Velk::TimeStretchKit::kMaxFeedFrames, 0.0f);
  for (Chunk* chunk : {&kit->a, &kit->b}) {
    chunk->left.assign(kChunkFrames, 0.0f);
    chunk->right.assign(kChunkFrames, 0.0f);
  }
  return kit;
}

bool ElastiqueDirect::_qualityNormal() const {
  Device* device = _device.get();
  return device && device->isQualityNormal();
}

void ElastiqueDirect::setSampleRate(double rate) {
  if (rate == _sampleRate)
    return;
  _sampleRate = rate;
  // Everything that allocates happens before the lock is taken and after it is released.
  std::unique_ptr<Kit> kit = _buildKit(rate, _mode, _qualityNormal());
  int32_t expected = 0;
  while (!_busy.compare_exchange_strong(expected, 3, std::memory_order_acquire)) {
    expected = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  _kit.swap(kit);
  _clearState();
  _inputFadeLength = truncated(rate * 0.005);
  _busy.store(0, std::memory_order_release);
}

// A new stretcher starts like a new reader; the factor, pitch and direction the deck set stay.
void ElastiqueDirect::_clearState() {
  if (_kit)
    _kit->a.start = _kit->a.end = _kit->b.start = _kit->b.end = -1;
  _status = kNormal;
  _aCount = 2048;
  _nextOutputIndex = _inputPosition = _readPosition = 0;
  _framesNeeded = 1024;
  _skipCount = 0;
  _processing = false;
  _totalSteps = _doneSteps = 0;
  _stepCountdown = 0.0;
  _stepLength = 1.0;
  _validFrom = -1;
  _discontinuity = _movingBackwards = false;
  _lastProcessPosition = -1.0;
  _lastProducedIndex = 0.0;
  _sentFactor = _sentPitch = -1.0;
  _firstRun = true;
}

void ElastiqueDirect::setStretchFactor(double factor, int32_t shift) {
  if (!(factor > 0.0) || !std::isfinite(factor))
    return;  // no frame maps anywhere at such a factor
  _factor = factor;
  _pendingFactorShift += shift;
  _stretchedLength = truncated(_trackLength / factor);
}

int32_t ElastiqueDirect::process(double position, double* left, double* right) {
  *left = *right = 0.0;
  int32_t expected = 0;
  if (!_busy.compare_exchange_strong(expected, 1, std::memory_order_acquire))
    return kNormal;  // the stretcher is being re-created: silence, never a wait
  if (!_kit) {
    _busy.store(0, std::memory_order_release);
    return kNoOutput;
  }
  _movingBackwards = position < _lastProcessPosition;
  _lastProcessPosition = position;
  _status = kNormal;

  auto moveOutput = [this](int32_t by) {
    _nextOutputIndex += by;
    for (Chunk* chunk : {&_kit->a, &_kit->b})
      if (chunk->start != -1) {
        chunk->start += by;
        chunk->end += by;
      }
    if (_validFrom != -1)
      _validFrom += by;
    _lastProducedIndex += by;
  };
  if (_pendingShift != 0) {
    moveOutput(_pendingShift);
    _inputPosition = truncated(_pendingShift * _factor + _inputPosition);
    _discontinuity = true;
    _pendingShift = 0;
  }
  if (_pendingFactorShift != 0) {
    moveOutput(_pendingFactorShift);
    _pendingFactorShift = 0;
  }

  const double whole = std::floor(position);
  const int32_t e = static_cast<int32_t>(whole);
  const double t = position - whole;
  double l0, r0, l1, r1;
  _produceFrame(e, &l0, &r0);
  _peekFrame(e + 1, &l1, &r1);
  if (!_qualityNormal()) {
    *left = (1.0 - t) * l0 + t * l1;
    *right = (1.0 - t) * r0 + t * r1;
  } else {
    double l2, r2, l3, r3;
    _peekFrame(e + 2, &l2, &r2);
    _peekFrame(e + 3, &l3, &r3);
    *left = (1.0 - t) * parabola(l0, l1, l2, 1.0 + t) + t * parabola(l1, l2, l3, t);
    *right = (1.0 - t) * parabola(r0, r1, r2, 1.0 + t) + t * parabola(r1, r2, r3, t);
  }
  const int32_t status = _status;
  _busy.store(0, std::memory_order_release);
  return status;
}

void ElastiqueDirect::_peekFrame(int32_t index, double* left, double* right) {
  for (const Chunk* chunk : {&_kit->a, &_kit->b})
    if (chunk->start <= index && index < chunk->end) {
      *left = chunk->left[index - chunk->start];
      *right = chunk->right[index - chunk->start];
      return;
    }
  *left = *right = 0.0;
  _status = kNoOutput;
}

void ElastiqueDirect::_produceFrame(int32_t index, double* left, double* right) {
  *left = *right = 0.0;
  // A step of 4 to 40 frames is reported whether or not a chunk is being processed: how often the
  // stretcher is busy depends on its chunk sizes, the deck's jump must not.
  double step = index - _lastProducedIndex;
  if (step < 1.0 || step > kMaxCountedStep) {
    step = 1.0;
  } else if (step > 3.0) {
    step = 2.0;
    _status = kSmallJump;
  }
  if (_processing) {
    _advanceSteps(step);
    if (_doneSteps >= _totalSteps)
      _finishChunk();
  } else {
    const Chunk& a = _kit->a;
    const bool playingNewest = !_movingBackwards && (index >= a.start || index < a.start - kBackwardsRange);
    if (playingNewest || _skipCount != 0 || a.start < 0)
      _startChunk(index);
  }
  if (index < _validFrom) {
    _status = kNoOutput;
  } else {
    bool found = false;
    for (const Chunk* chunk : {&_kit->a, &_kit->b})
      if (chunk->start >= 0 && chunk->start <= index && index < chunk->end) {
        *left = chunk->left[index - chunk->start];
        *right = chunk->right[index - chunk->start];
        _validFrom = -1;
        found = true;
        break;
      }
    if (!found)
      _status = kNoOutput;
  }
  _lastProducedIndex = index;
}

// One step at most per countdown period; the countdown runs in played frames, where a position
// step of 2 or 3 counts in full, one of 4 to 40 counts as 2, anything else as 1.
void ElastiqueDirect::_advanceSteps(double step) {
  if (_stepCountdown <= 0.0)
    return;
  _stepCountdown -= step;
  if (_stepCountdown > 0.0)
    return;
  _stepCountdown = _stepLength;
  if (_doneSteps < _totalSteps) {
    _kit->stretcher->processStep();
    ++_doneSteps;
  }
  _stepCountdown = _doneSteps < _totalSteps ? _stepLength : 0.0;
}

void ElastiqueDirect::_finishChunk() {
  Chunk& a = _kit->a;
  Chunk& b = _kit->b;
  std::swap(a.left, b.left);
  std::swap(a.right, b.right);
  b.start = a.start;
  b.end = a.end;
  const int32_t count = _kit->stretcher->fetch(a.left.data(), a.right.data());
  a.start = _nextOutputIndex;
  a.end = a.start + count;
  _aCount = count;
  _processing = false;
  if (_skipCount > 0)
    --_skipCount;
}

void ElastiqueDirect::_send(double factor) {
  _kit->stretcher->setStretchAndPitch(static_cast<float>(1.0 / factor), static_cast<float>(_pitch));
  _sentFactor = factor;
  _sentPitch = _pitch;
}

void ElastiqueDirect::_startChunk(int32_t index) {
  Chunk& a = _kit->a;
  Velk::TimeStretchKit& stretcher = *_kit->stretcher;
  if (a.start >= 0 && a.start - kBackwardsRange <= index && index < a.end + kForwardRange) {
    // Continuous: the stretcher's output ends at a.end, and its input runs its look-ahead ahead of
    // that. A small drift is corrected through the ratio; a large one moves the input, and the
    // output is not valid before the moved input comes out.
    const double latency = stretcher.latency();
    const int32_t g = truncated(a.end * _factor + latency);
    const int32_t diff = g - _inputPosition;
    double h = _factor;
    if (std::abs(diff) > _framesNeeded) {
      _inputPosition = g;
      _discontinuity = true;
      _validFrom = std::max(_validFrom, truncated(a.end + latency / _factor));
    } else if (std::abs(diff) > 3) {
      const double ratio = std::clamp(static_cast<double>(_framesNeeded + diff) / _framesNeeded, 0.5, 2.0);
      h = std::clamp(_factor * ratio, Velk::TimeStretchKit::kMinFactor, stretcher.maxFactor());
    }
    if (h != _sentFactor || _pitch != _sentPitch)
      _send(h);
    _nextOutputIndex = a.end;
  } else if (_firstRun) {
    _firstRun = false;
    stretcher.reset();
    _send(_factor);
    const int32_t g = truncated(index * _factor + kFirstRunLead);
    _aCount = kFirstRunLead;
    _nextOutputIndex = truncated(g / _factor);
    _validFrom = _nextOutputIndex + kCoverFrames;
    _skipCount = 2;
    _kit->a.start = _kit->a.end = _kit->b.start = _kit->b.end = -1;
    _inputPosition = g;
  } else {
    if (_factor != _sentFactor || _pitch != _sentPitch)
      _send(_factor);
    const int32_t g = truncated(index * _factor + _aCount);
    _nextOutputIndex = truncated(g / _factor);
    _validFrom = _nextOutputIndex + kCoverFrames;
    _discontinuity = true;
    _inputPosition = g;
  }

  const int32_t n = std::min<int32_t>(stretcher.framesNeeded(), static_cast<int32_t>(_kit->inLeft.size()));
  _framesNeeded = n;
  const int32_t fade = _discontinuity ? std::min(_inputFadeLength, n) : 0;
  auto frame = [this](int32_t at, double* l, double* r) {
    if (at < 0) {
      *l = *r = 0.0;
      return;
    }
    _source->readFrame(at, _reverse, l, r);
  };
  auto flushed = [](double value) { return static_cast<float>(std::fabs(value) < 1e-18 ? 0.0 : value); };
  for (int32_t k = 0; k < n; ++k) {
    double l, r;
    frame(_inputPosition + k, &l, &r);
    if (k < fade) {
      double fl, fr;
      frame(_readPosition, &fl, &fr);
      const double w = static_cast<double>(fade - k) / fade;
      l = w * fl + (1.0 - w) * l;
      r = w * fr + (1.0 - w) * r;
    }
    _kit->inLeft[k] = flushed(l);
    _kit->inRight[k] = flushed(r);
    ++_readPosition;
  }
  _inputPosition = _readPosition = _inputPosition + n;
  _discontinuity = false;
  stretcher.feed(_kit->inLeft.data(), _kit->inRight.data(), n);
  _totalSteps = stretcher.numberOfSteps();
  _doneSteps = 0;
  _processing = true;
  // Spread the steps over the frames the newest chunk plays, and at least over the playing time
  // of this chunk's own input: a short or empty newest chunk must not bunch them up.
  const double spread = std::max(static_cast<double>(_aCount), n / _factor);
  _stepLength = spread / _totalSteps * 0.9;
  _stepCountdown = 1.0;
}
