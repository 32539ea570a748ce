#include "engine/core/VelkTimer.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <string>

#include "common/assert/RealTimeAssert.h"
#include "common/state/StateMap.h"
#include "common/state/Translator.h"
#include "common/state/translators/ExternalControllerTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"

namespace {

constexpr double kQtTimerSeconds = 0.1;
constexpr double kLongestAudioStep = 0.1;

// The flash is on during the first half of every beat; only the position within the beat matters.
double wrap(double beats) {
  return beats - std::floor(beats);
}
bool firstHalf(double beats) {
  return wrap(beats) <= 0.5;
}

std::string deckPath(int deck, const char* leaf) {
  return "/Engine/Deck" + std::to_string(deck + 1) + "/Deck/" + leaf;
}

ExternalControllerTranslator* controllerOf(const ilx::RefPtr<Translator>& translator) {
  return dynamic_cast<ExternalControllerTranslator*>(translator.get());
}

void addAtomic(std::atomic<double>& value, double delta) {
  double current = value.load(std::memory_order_relaxed);
  while (!value.compare_exchange_weak(current, current + delta, std::memory_order_relaxed)) {
  }
}

}  // namespace

// ---- receivers and flash handles ---------------------------------------------------------------------

VelkTimer::TimeReceiver::~TimeReceiver() {
  if (VelkTimer* timer = _timer.get())
    timer->removeTimeReceiver(this);
}

bool VelkTimer::BeatFlash::isBeatFlashOn() const {
  const VelkTimer* timer = _timer.get();
  if (!timer)
    return true;
  return _index >= kDeckCount ? timer->_masterFlashOn() : timer->_deckFlashOn(_index);
}

// ---- construction ------------------------------------------------------------------------------------

VelkTimer::VelkTimer(StateMap* stateMap) : _stateMap(stateMap), _clockStart(std::chrono::steady_clock::now()) {
  for (int i = 0; i < kDeckCount; ++i) {
    Deck& deck = _decks[i];
    deck.bpmProperty = stateMap->getProperty(deckPath(i, "CurrentBPM"));
    deck.bpmProperty->addObserver(this);
    deck.playProperty = stateMap->getProperty(deckPath(i, "Play"));
    deck.playProperty->addObserver(this);
    deck.phaseProperty = stateMap->getProperty(deckPath(i, "Phase"));
    deck.phaseProperty->addObserver(this);
    deck.flashProperty = stateMap->getProperty(deckPath(i, "ButtonFlashState"));
    _flashes[i] = new BeatFlash(i, this);
  }
  _globalFlashProperty = stateMap->getProperty("/Engine/Master/GlobalButtonFlashState");
  _globalFlashProperty->setState(TwoStateTranslator::createInitialState(false, false, "Off", "On"), true);
  _flashes[kMasterFlash] = new BeatFlash(kMasterFlash, this);
  _qtTimer.setInterval(static_cast<int>(kQtTimerSeconds * 1000));
  connect(&_qtTimer, &QTimer::timeout, this, &VelkTimer::internalUpdateTime);
  _lastUpdateWallMs.store(_clockMs());
}

VelkTimer::~VelkTimer() {
  // The deck properties are assigned on other threads: no call may reach the deck copies while
  // they go.
  detachFromObserved();
  _qtTimer.stop();
  std::lock_guard<std::mutex> walk(_walkLock);
  _receivers.clear();
  _active.clear();
}

double VelkTimer::_clockMs() const {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - _clockStart).count();
}

// ---- deck copies -------------------------------------------------------------------------------------

void VelkTimer::stateChanged(Property* property) {
  for (Deck& deck : _decks) {
    if (property == deck.bpmProperty.get()) {
      if (ExternalControllerTranslator* controller = controllerOf(property->translator()))
        deck.bpm.store(controller->unnormalizedValue(), std::memory_order_relaxed);
    } else if (property == deck.playProperty.get()) {
      if (ExternalControllerTranslator* controller = controllerOf(property->translator()))
        deck.playing.store(controller->value() > 0.5f, std::memory_order_relaxed);
    } else if (property == deck.phaseProperty.get()) {
      if (ExternalControllerTranslator* controller = controllerOf(property->translator()))
        deck.phase.store(controller->value(), std::memory_order_relaxed);
    }
  }
}

// ---- time steps --------------------------------------------------------------------------------------

void VelkTimer::audioTick(double blockSeconds) {
  const bool qtTimerRunning = _qtTimerRunning.load(std::memory_order_acquire);
  if (blockSeconds > kLongestAudioStep) {
    if (!qtTimerRunning) {
      _qtTimerWanted.store(true, std::memory_order_release);
      _update(blockSeconds);
    }
  } else if (!qtTimerRunning) {
    _update(blockSeconds);
  } else {
    // The Qt timer goes on stepping until the next tick stops it.
    _qtTimerWanted.store(false, std::memory_order_release);
  }
}

void VelkTimer::internalUpdateTime() {
  _update(kQtTimerSeconds);
}

void VelkTimer::_update(double seconds) {
  if (_stepping.test_and_set(std::memory_order_acquire)) {
    // A step runs on the other thread (the Qt timer and the audio drive overlap only while the
    // mode changes): leave these seconds to the next step rather than wait.
    addAtomic(_carrySeconds, seconds);
    return;
  }
  seconds += _carrySeconds.exchange(0.0, std::memory_order_relaxed);
  _lastUpdateWallMs.store(_clockMs(), std::memory_order_relaxed);
  _currentTime.store(_currentTime.load(std::memory_order_relaxed) + seconds, std::memory_order_release);
  if (!_pipeHang.load(std::memory_order_acquire)) {
    for (Deck& deck : _decks) {
      if (!deck.playing.load(std::memory_order_relaxed)) {
        const double beats = seconds * deck.bpm.load(std::memory_order_relaxed) / 60.0;
        deck.freeRunningBeat.store(wrap(deck.freeRunningBeat.load(std::memory_order_relaxed) + beats),
                                   std::memory_order_relaxed);
      }
    }
    _freeRunningMaster.store(wrap(_freeRunningMaster.load(std::memory_order_relaxed) + seconds),
                             std::memory_order_relaxed);
  }
  _stepping.clear(std::memory_order_release);
}

bool VelkTimer::_deckFlashOn(int deck) const {
  const Deck& d = _decks[deck];
  if (d.playing.load(std::memory_order_relaxed))
    return firstHalf(d.phase.load(std::memory_order_relaxed) * 4.0);  // four beats to the bar
  return firstHalf(d.freeRunningBeat.load(std::memory_order_relaxed));
}

bool VelkTimer::_masterFlashOn() const {
  return firstHalf(_freeRunningMaster.load(std::memory_order_relaxed));
}

void VelkTimer::_publishFlashes() {
  for (int i = 0; i < kDeckCount; ++i)
    _publishFlash(_decks[i].flashProperty.get(), _deckFlashOn(i));
  _publishFlash(_globalFlashProperty.get(), _masterFlashOn());
}

void VelkTimer::_publishFlash(Property* property, bool on) {
  // Until the deck's control node gives its flash property a two-state value there is nothing to
  // switch.
  if (ilx::RefPtr<TwoStateTranslator> flash = property->translatorAs<TwoStateTranslator>())
    if (flash->state() != on)
      flash->setState(on);
}

double VelkTimer::time() const {
  return _currentTime.load(std::memory_order_acquire) +
         (_clockMs() - _lastUpdateWallMs.load(std::memory_order_relaxed)) * 0.001;
}

// ---- engine tick and receivers -----------------------------------------------------------------------

void VelkTimer::tick() {
  // A nested engine idle step run from inside a receiver would walk the list it is walking.
  if (_walkingThread.load(std::memory_order_acquire) == std::this_thread::get_id())
    return;
  // The audio thread cannot log its failed checks; the tick does it for them.
  Velk::RealTimeAssertTable::process().logFailures();
  const bool wanted = _qtTimerWanted.load(std::memory_order_acquire);
  if (!wanted && _qtTimer.isActive()) {
    _qtTimer.stop();
    _qtTimerRunning.store(false, std::memory_order_release);
  } else if (wanted && !_qtTimer.isActive()) {
    _qtTimerRunning.store(true, std::memory_order_release);
    _qtTimer.start();
  }

  const bool hang = _pipeHang.load(std::memory_order_acquire);
  if (!hang)
    _publishFlashes();

  std::lock_guard<std::mutex> walk(_walkLock);
  _walkingThread.store(std::this_thread::get_id(), std::memory_order_release);
  _applyRequests();
  _active = _receivers;
  const double now = _currentTime.load(std::memory_order_acquire);
  if (!hang) {
    for (TimeReceiver* receiver : _active) {
      // A receiver removed during this walk (by an earlier receiver, or by another thread that now
      // waits for the walk) is not called any more.
      if (_pendingRemovals.load(std::memory_order_acquire) > 0 && _removalPending(receiver))
        continue;
      receiver->updateTime(now, now - _lastTickTime, this);
    }
  }
  _lastTickTime = now;
  _walkingThread.store(std::thread::id(), std::memory_order_release);
}

void VelkTimer::_applyRequests() {
  std::vector<Request> taken;
  {
    std::lock_guard<std::mutex> guard(_requestLock);
    taken.swap(_requests);
    _pendingRemovals.store(0, std::memory_order_release);
  }
  for (const Request& request : taken) {
    auto listed = std::find(_receivers.begin(), _receivers.end(), request.receiver);
    if (request.add) {
      if (listed == _receivers.end())
        _receivers.push_back(request.receiver);
    } else {
      _receivers.erase(std::remove(_receivers.begin(), _receivers.end(), request.receiver), _receivers.end());
    }
  }
}

bool VelkTimer::_removalPending(TimeReceiver* receiver) {
  std::lock_guard<std::mutex> guard(_requestLock);
  for (const Request& request : _requests)
    if (!request.add && request.receiver == receiver)
      return true;
  return false;
}

void VelkTimer::addTimeReceiver(TimeReceiver* receiver) {
  if (!receiver)
    return;
  receiver->_timer = this;
  std::lock_guard<std::mutex> guard(_requestLock);
  _requests.push_back({true, receiver});
}

void VelkTimer::removeTimeReceiver(TimeReceiver* receiver) {
  if (!receiver)
    return;
  {
    std::lock_guard<std::mutex> guard(_requestLock);
    _requests.push_back({false, receiver});
    _pendingRemovals.fetch_add(1, std::memory_order_release);
  }
  // The walking thread itself (a receiver removing one from inside updateTime) must not wait for
  // its own walk; the walk skips the removed receiver.
  if (_walkingThread.load(std::memory_order_acquire) == std::this_thread::get_id())
    return;
  std::lock_guard<std::mutex> waitForWalk(_walkLock);
}

ilx::RefPtr<VelkTimer::BeatFlash> VelkTimer::flashSourceForPath(const QString& path, int deckOverride) {
  if (path.isEmpty())
    return _flashes[kMasterFlash];
  for (int n = 1; n <= kDeckCount; ++n) {
    if (path.indexOf(QString("Deck%1").arg(n)) > 0)
      return _flashes[deckOverride >= 0 && deckOverride < kDeckCount ? deckOverride : n - 1];
  }
  return _flashes[kMasterFlash];
}
