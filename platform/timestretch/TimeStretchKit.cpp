#include "platform/timestretch/TimeStretchKit.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>

namespace Velk {

namespace {

using RubberBand::RubberBandStretcher;

// Room for the start pad in front of a chunk, and for output not yet delivered.
constexpr int kPadCapacity = 16384;
constexpr int kOutCapacity = 65536;
constexpr int kRetrieveFrames = 8192;
constexpr double kMinPitch = 0.5;
constexpr double kMaxPitch = 2.0;

// The stretcher would log by building strings; nothing of it is wanted on the audio thread.
struct SilentLogger : RubberBandStretcher::Logger {
  void log(const char*) override {}
  void log(const char*, double) override {}
  void log(const char*, double, double) override {}
};

}  // namespace

std::unique_ptr<TimeStretchKit> TimeStretchKit::create(int channels, float sampleRate, int mode, Engine engine) {
  if (channels != 2 || !(sampleRate >= 8000.0f && sampleRate <= 192000.0f))
    return nullptr;
  // Smooth transients: with sharp ones the faster engine detunes a steady tone at high factors
  // (1 kHz plays at 984 Hz at factor 5). Every mode sounds the same.
  (void)mode;
  RubberBandStretcher::Options options = RubberBandStretcher::OptionProcessRealTime |
                                         RubberBandStretcher::OptionThreadingNever |
                                         RubberBandStretcher::OptionTransientsSmooth;
  options |= engine == Engine::Finer ? RubberBandStretcher::OptionEngineFiner : RubberBandStretcher::OptionEngineFaster;
  auto stretcher = std::make_unique<RubberBandStretcher>(static_cast<size_t>(std::lround(sampleRate)), 2,
                                                         std::make_shared<SilentLogger>(), options);
  stretcher->setDebugLevel(0);
  stretcher->setMaxProcessSize(kStepFrames);
  const double maxFactor = engine == Engine::Finer ? kMaxFinerFactor : kMaxFasterFactor;
  std::unique_ptr<TimeStretchKit> kit(new TimeStretchKit(std::move(stretcher), maxFactor));
  kit->_warmUp();
  return kit;
}

TimeStretchKit::TimeStretchKit(std::unique_ptr<RubberBand::RubberBandStretcher> stretcher, double maxFactor)
    : _stretcher(std::move(stretcher)),
      _maxFactor(maxFactor),
      _inLeft(kMaxFeedFrames + kPadCapacity),
      _inRight(kMaxFeedFrames + kPadCapacity),
      _outLeft(kOutCapacity),
      _outRight(kOutCapacity),
      _retrieveLeft(kRetrieveFrames),
      _retrieveRight(kRetrieveFrames) {}

TimeStretchKit::~TimeStretchKit() = default;

// Runs the stretcher at each extreme of the factors it is prepared for, so that the buffers it
// sizes lazily are at their largest before the audio thread uses it.
void TimeStretchKit::_warmUp() {
  std::fill(_inLeft.begin(), _inLeft.end(), 0.0f);
  std::fill(_inRight.begin(), _inRight.end(), 0.0f);
  for (double factor : {kMinFactor, _maxFactor}) {
    _stretcher->setTimeRatio(1.0 / factor);
    for (int step = 0; step < 64; ++step) {
      const float* input[2] = {_inLeft.data(), _inRight.data()};
      _stretcher->process(input, kStepFrames, false);
      _collectOutput();
      _outCount = 0;
    }
  }
  _stretcher->setTimeRatio(1.0);
  reset();
}

void TimeStretchKit::reset() {
  _stretcher->reset();
  _inFrames = _inDone = 0;
  _outStart = _outCount = 0;
  _fresh = true;
  _dropLeft = _silenceLeft = 0;
  _fed = _delivered = _latency = 0.0;
}

void TimeStretchKit::setStretchAndPitch(float stretch, float pitch) {
  if (stretch > 0.0f && std::isfinite(stretch)) {
    const double factor = std::clamp(1.0 / stretch, kMinFactor, _maxFactor);
    if (factor != _factor) {
      _factor = factor;
      _stretcher->setTimeRatio(1.0 / factor);
    }
  }
  if (pitch > 0.0f && std::isfinite(pitch)) {
    const double scale = std::clamp(static_cast<double>(pitch), kMinPitch, kMaxPitch);
    if (scale != _pitch) {
      _pitch = scale;
      _stretcher->setPitchScale(scale);
    }
  }
}

int TimeStretchKit::framesNeeded() const {
  size_t wanted = _stretcher->getSamplesRequired();
  if (wanted == 0)
    wanted = kStepFrames;
  // A chunk's output must fit one fetch, with room for what the stretcher runs ahead.
  const int limit = std::max(1, std::min(kMaxFeedFrames, static_cast<int>(kMaxFetchFrames * _factor * 0.5)));
  return static_cast<int>(std::min<size_t>(wanted, static_cast<size_t>(limit)));
}

// The first input after a reset: prime the stretcher with its start pad, cut its start delay, and
// fix the look-ahead with some room above what the stretcher holds back at this factor.
void TimeStretchKit::_startTimeLine() {
  _fresh = false;
  const int pad = static_cast<int>(std::min<size_t>(_stretcher->getPreferredStartPad(), kPadCapacity));
  _dropLeft = static_cast<int>(_stretcher->getStartDelay());
  const double lookAhead = pad + (_dropLeft + 2.0 * kStepFrames) * std::max(1.0, _factor);
  _silenceLeft = static_cast<int>(std::ceil(lookAhead / _factor));
  _latency = _silenceLeft * _factor;
  _delivered = -_latency;
  std::fill(_inLeft.begin(), _inLeft.begin() + pad, 0.0f);
  std::fill(_inRight.begin(), _inRight.begin() + pad, 0.0f);
  _inFrames = pad;
}

void TimeStretchKit::feed(const float* left, const float* right, int frames) {
  frames = std::clamp(frames, 0, kMaxFeedFrames);
  _inFrames = _inDone = 0;
  if (_fresh)
    _startTimeLine();
  std::copy(left, left + frames, _inLeft.begin() + _inFrames);
  std::copy(right, right + frames, _inRight.begin() + _inFrames);
  _inFrames += frames;
  _fed += frames;
}

int TimeStretchKit::numberOfSteps() const {
  return std::max(1, (_inFrames + kStepFrames - 1) / kStepFrames);
}

void TimeStretchKit::processStep() {
  if (_inDone >= _inFrames)
    return;
  const int frames = std::min(kStepFrames, _inFrames - _inDone);
  const float* input[2] = {_inLeft.data() + _inDone, _inRight.data() + _inDone};
  _stretcher->process(input, static_cast<size_t>(frames), false);
  _inDone += frames;
  _collectOutput();
}

void TimeStretchKit::_collectOutput() {
  float* output[2] = {_retrieveLeft.data(), _retrieveRight.data()};
  while (_outCount < kOutCapacity) {
    const int available = _stretcher->available();
    if (available <= 0)
      break;
    const int wanted = std::min({available, kRetrieveFrames, kOutCapacity - _outCount});
    const int got = static_cast<int>(_stretcher->retrieve(output, static_cast<size_t>(wanted)));
    if (got <= 0)
      break;
    const int dropped = std::min(_dropLeft, got);
    _dropLeft -= dropped;
    for (int i = dropped; i < got; ++i) {
      const int at = (_outStart + _outCount) % kOutCapacity;
      _outLeft[at] = _retrieveLeft[i];
      _outRight[at] = _retrieveRight[i];
      ++_outCount;
    }
  }
}

int TimeStretchKit::fetch(float* left, float* right) {
  // Deliver up to the frame that belongs to input frame fed - latency.
  const double due = std::floor((_fed - _latency - _delivered) / _factor);
  const int wanted = static_cast<int>(std::clamp(due, 0.0, static_cast<double>(kMaxFetchFrames)));
  const int ready = _silenceLeft + _outCount;
  if (wanted > ready)
    _latency += (wanted - ready) * _factor;  // the stretcher holds back more here: keep the time line
  const int frames = std::min(wanted, ready);
  const int silence = std::min(frames, _silenceLeft);
  std::fill(left, left + silence, 0.0f);
  std::fill(right, right + silence, 0.0f);
  _silenceLeft -= silence;
  for (int i = silence; i < frames; ++i) {
    left[i] = _outLeft[_outStart];
    right[i] = _outRight[_outStart];
    _outStart = (_outStart + 1) % kOutCapacity;
    --_outCount;
  }
  _delivered += frames * _factor;
  return frames;
}

}  // namespace Velk
