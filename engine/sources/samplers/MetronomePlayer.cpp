#include "engine/sources/samplers/MetronomePlayer.h"

#include "common/assert/EngineAssert.h"
#include "common/assert/RealTimeAssert.h"
#include "engine/audio/Device.h"
#include "engine/core/EngineListener.h"
#include "engine/sources/deck/DeckSource.h"

namespace {

/// The rate the click source renders at (the Device does not pass its rate to the metronome).
constexpr double kClickRate = 44100.0;
constexpr double kDownbeatPitch = 1.5;

/// Whether boundary lies strictly between two phases, in either direction.
bool crosses(double from, double to, double boundary) {
  return (from < boundary && boundary < to) || (to < boundary && boundary < from);
}

}  // namespace

MetronomePlayer::MetronomePlayer(EngineListener* listener, Device* device)
    : _listener(listener), _device(device), _source(_createSource()) {}

MetronomePlayer::~MetronomePlayer() = default;

std::unique_ptr<DeckSource> MetronomePlayer::_createSource() const {
  return std::make_unique<DeckSource>(kClickRate, DeckSource::kNoDeck, -1, false, _listener.get(), _device.get());
}

void MetronomePlayer::start() {
  if (_loadedFile.isEmpty())
    load(_samplePath);
  _lastPhase.store(-1.0, std::memory_order_relaxed);
  _on.store(true, std::memory_order_relaxed);
  DeckSource& source = _source.current();
  source.setPosition(0, 0);
  source.play();
  _clicking.store(false, std::memory_order_relaxed);
}

void MetronomePlayer::stop() {
  _lastPhase.store(-1.0, std::memory_order_relaxed);
  _on.store(false, std::memory_order_relaxed);
  _clicking.store(false, std::memory_order_relaxed);
  DeckSource& source = _source.current();
  source.setPosition(0, 0);
  source.stop();
}

void MetronomePlayer::load(const QString& path) {
  _loadedFile = path;
  DeckSource& source = _source.current();
  source.load(path, true, -1.0, true, false);
  source.setLoopActive(false, true);
  source.setKeyLock(false);
  if (source.getSpeed() != 1.0)
    source.setSpeed(1.0, 0, false, false);
}

void MetronomePlayer::unload() {
  stop();
  VELK_ASSERT(_on.load(std::memory_order_relaxed) == false);
  _source.replace(_createSource());
  _loadedFile.clear();
}

void MetronomePlayer::setBlockSize(int frames) {
  _left.assign(static_cast<size_t>(frames), 0.0);
  _right.assign(static_cast<size_t>(frames), 0.0);
}

void MetronomePlayer::idle() {
  if (_on.load(std::memory_order_relaxed))
    _source.current().idle();
  _source.reclaim();
}

// ---- block ------------------------------------------------------------------------------------------

void MetronomePlayer::tick(double, double phase, int) {
  PlayerSource::Use source(_source);
  if (source->getSpeed() != 1.0)
    source->setSpeed(1.0, 0, false, false);
  // A BPM of exactly 0 means no click sample; -1 (no beat information) still ticks.
  if (source->getBpm() == 0.0 || phase < 0.0)
    return;
  const double last = _lastPhase.load(std::memory_order_relaxed);
  _lastPhase.store(phase, std::memory_order_relaxed);
  if (last == -1.0)
    return;
  const bool downbeat = (last > 0.75 && phase < 0.25) || (last < 0.25 && phase > 0.75);
  const bool quarter = crosses(last, phase, 0.25) || crosses(last, phase, 0.5) || crosses(last, phase, 0.75);
  if (!downbeat && !quarter)
    return;
  source->setPitchRatio(downbeat ? kDownbeatPitch : 1.0);
  source->setPosition(0, 0);
  source->play();
  _restarted = true;
  _clicking.store(true, std::memory_order_relaxed);
}

void MetronomePlayer::process(double* left, double* right, int frames, double cueMix) {
  VELK_RT_ASSERT(!_left.empty());
  VELK_RT_ASSERT(!_right.empty());
  if (frames > static_cast<int>(_left.size()) || !_on.load(std::memory_order_relaxed) ||
      !_clicking.load(std::memory_order_relaxed))
    return;
  // Full level while the cue side dominates, then fading to nothing towards the master side.
  const double gain = 1.0 - cueMix > 0.5 ? 1.0 : 1.0 - cueMix;
  PlayerSource::Use source(_source);
  // The source reports a move only once a block has applied it: a click just restarted is at 0.
  const int position = _restarted ? 0 : source->getPosition();
  _restarted = false;
  if (position + frames >= source->getTotalLength()) {
    // The rest of the click is shorter than the block: it ends here, until the next crossing.
    source->setPitch(1.0);
    source->stop();
    return;
  }
  source->readBlock(_left.data(), _right.data(), frames);
  for (int i = 0; i < frames; ++i) {
    left[i] += _left[static_cast<size_t>(i)] * gain;
    right[i] += _right[static_cast<size_t>(i)] * gain;
  }
}
