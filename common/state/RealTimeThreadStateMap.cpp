#include "common/state/RealTimeThreadStateMap.h"

#include <QtGlobal>
#include <algorithm>
#include <cassert>
#include <chrono>

#include "common/state/Translator.h"
#include "common/state/TranslatorFactory.h"

namespace {

void queueIn(PingPongQueue& queue, StateMap::ChangeKind kind, const std::string& path, const State& state) {
  switch (kind) {
    case StateMap::ChangeKind::State:
      queue.queueState(path, state);
      return;
    case StateMap::ChangeKind::Set:
      queue.queueSet(path, state);
      return;
    case StateMap::ChangeKind::SetViaTranslator:
      queue.queueSetViaTranslator(path, state);
      return;
  }
}

}  // namespace

RealTimeThreadStateMap::RealTimeThreadStateMap(TranslatorFactory* factory, PipeWriterInterface* writer,
                                               int realTimeQueueCapacity)
    : StateMap(factory, writer), _realTimeQueue(std::make_unique<PingPongQueue>(this, realTimeQueueCapacity, false)) {
  assert(_handOverCounter.is_lock_free());
}

RealTimeThreadStateMap::~RealTimeThreadStateMap() = default;

// ---- real-time properties and the hand-over of received changes ------------------------------------

void RealTimeThreadStateMap::addRealTimeProperty(Property* property) {
  std::lock_guard<std::mutex> guard(_receiveLock);
  _realTimeProperties.emplace_back(property);
}

bool RealTimeThreadStateMap::isRealTimeProperty(Property* property) const {
  std::lock_guard<std::mutex> guard(_receiveLock);
  return _isRealTime(property);
}

bool RealTimeThreadStateMap::_isRealTime(Property* property) const {
  return std::any_of(_realTimeProperties.begin(), _realTimeProperties.end(),
                     [property](const ilx::RefPtr<Property>& registered) { return registered.get() == property; });
}

void RealTimeThreadStateMap::applyReceived(Property* property, ChangeKind kind, const State& state) {
  // A filter-count delta only counts the peer's filters and reaches no observer: it need not wait,
  // and the routing of this side's own changes depends on it.
  const bool filterCountDelta = kind == ChangeKind::SetViaTranslator && state.type() == StateType::FilterCountDelta;
  if (!filterCountDelta && std::this_thread::get_id() != realTimeThread()) {
    std::lock_guard<std::mutex> receiving(_receiveLock);
    if (_isRealTime(property)) {
      _handOver(property, kind, state);
      return;
    }
  }
  StateMap::applyReceived(property, kind, state);
}

void RealTimeThreadStateMap::_handOver(Property* property, ChangeKind kind, const State& state) {
  _handOverCounter.fetch_add(1, std::memory_order_acq_rel);
  while (_handOverCounter.load(std::memory_order_acquire) > 1)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  _applied.clear();  // releases the states and translators the audio thread is done with
  PendingReceive received{property, state, kind, State(), nullptr, StateType::None};
  // A state or set of another type than the property will have by then brings another translator:
  // make it here, while the audio thread stays out (it skips the hand-over for a block at most), so
  // that applying the change only swaps it in. A command keeps the type.
  if (kind != ChangeKind::SetViaTranslator && StateType::isValue(state.type()) &&
      state.type() != _typeWhenApplied(property) && translatorFactory()) {
    received.translator = translatorFactory()->createTranslatorOfType(property, state.type());
    received.translatorType = state.type();
  }
  _pending.push_back(std::move(received));
  _handOverCounter.fetch_sub(1, std::memory_order_release);
}

int32_t RealTimeThreadStateMap::_typeWhenApplied(Property* property) const {
  for (auto it = _pending.rbegin(); it != _pending.rend(); ++it)
    if (it->property.get() == property && it->kind != ChangeKind::SetViaTranslator)
      return it->state.type();
  return property->stateType();
}

void RealTimeThreadStateMap::processPendingReceives() {
  if (_handOverCounter.fetch_add(1, std::memory_order_acq_rel) == 0 && !_pending.empty()) {
    // Every hand-over empties _applied before it fills _pending, so the swap leaves _pending empty
    // with the room _applied had.
    assert(_applied.empty());
    _applied.swap(_pending);
    for (PendingReceive& received : _applied) {
      Property* property = received.property.get();
      received.displaced = property->state();
      const bool offers = static_cast<bool>(received.translator);
      if (offers)
        property->exchangeSpareTranslator(received.translator, received.translatorType);
      StateMap::applyReceived(property, received.kind, received.state);
      if (offers)
        property->exchangeSpareTranslator(received.translator, received.translatorType);
    }
  }
  _handOverCounter.fetch_sub(1, std::memory_order_release);
}

// ---- sends by thread --------------------------------------------------------------------------------

bool RealTimeThreadStateMap::_queueByThread(ChangeKind kind, const std::string& path, const State& state) {
  const std::thread::id self = std::this_thread::get_id();
  if (self == ownerThread())
    return false;
  if (self == realTimeThread()) {
    queueIn(*_realTimeQueue, kind, path, state);
    return true;
  }
  if (isDirectThread())
    return false;
  std::lock_guard<std::mutex> guard(_queuesLock);
  std::unique_ptr<PingPongQueue>& own = _threadQueues[self];
  if (!own)
    own = std::make_unique<PingPongQueue>(this, kThreadQueueCapacity, true);
  queueIn(*own, kind, path, state);
  return true;
}

void RealTimeThreadStateMap::sendState(const std::string& path, const State& state) {
  if (!_queueByThread(ChangeKind::State, path, state))
    StateMap::sendState(path, state);
}

void RealTimeThreadStateMap::sendSet(const std::string& path, const State& state) {
  if (!_queueByThread(ChangeKind::Set, path, state))
    StateMap::sendSet(path, state);
}

void RealTimeThreadStateMap::sendSetViaTranslator(const std::string& path, const State& command) {
  if (!_queueByThread(ChangeKind::SetViaTranslator, path, command))
    StateMap::sendSetViaTranslator(path, command);
}

void RealTimeThreadStateMap::processQueues() {
  // Each queue has one consumer; a second thread flushing would break that, and its own sends
  // would land back in a queue.
  if (std::this_thread::get_id() != ownerThread()) {
    qWarning("void __thiscall RealTimeThreadStateMap::processQueues(void) Not called on the owner thread");
    return;
  }
  _flushOrder.clear();
  {
    std::lock_guard<std::mutex> guard(_queuesLock);
    for (const auto& entry : _threadQueues)
      _flushOrder.push_back(entry.second.get());
  }
  // Outside the lock: writing may wait for a full pipe, and workers must still be able to queue.
  // Queues are never removed, so the pointers stay valid.
  for (PingPongQueue* queue : _flushOrder)
    queue->flush();
  _realTimeQueue->flush();
  reportRefusedLookups();
}
