/*
 * Carries state changes from a polling thread to the GUI thread through a queue keyed by property
 * path. The loop in run drives the data provider and the message handlers; applyReceived merges
 * each change into the queue under its lock, and applyQueued swaps the whole queue out and replays
 * it through _apply. The thread has to be started from outside, and stop ends it for good, because
 * nothing sets the running flag again.
 */
#include "app/panel/ThreadedStateMap.h"

#include <chrono>

#include "app/panel/PropertyPipeMeter.h"
#include "common/state/Translator.h"
#include "common/state/messaging/MessageHandler.h"

ThreadedStateMap::ThreadedStateMap(TranslatorFactory* factory, PipeWriterInterface* writer, DataProvider* dataProvider,
                                   const QList<Velk::MessageHandler*>& messageHandlers)
    : QThread(nullptr), StateMap(factory, writer), _dataProvider(dataProvider), _messageHandlers(messageHandlers) {
  // Changes apply on the GUI thread, where the skin's bindings wait for the translators' signals.
  setNotifiesTranslators(true);
}

ThreadedStateMap::~ThreadedStateMap() {
  // The thread must be gone before the meter is deleted and the members are destroyed, since
  // applyReceived uses both.
  stop();
  delete _meter.exchange(nullptr, std::memory_order_acq_rel);
}

void ThreadedStateMap::stop() {
  // The exchange lets only the first caller through to the wait; the thread leaves its loop after
  // finishing the current pass.
  if (!_running.exchange(false, std::memory_order_acq_rel))
    return;
  wait();
}

void ThreadedStateMap::run() {
  while (_running.load(std::memory_order_acquire)) {
    if (_dataProvider)
      _dataProvider->collect();
    for (Velk::MessageHandler* handler : _messageHandlers)
      processMessageHandler(handler, kMessagesPerPass);
    QThread::msleep(kPassIntervalMs);
  }
}

PropertyPipeMeter* ThreadedStateMap::pipeMeter() {
  PropertyPipeMeter* meter = _meter.load(std::memory_order_acquire);
  if (!meter) {
    meter = new PropertyPipeMeter();
    _meter.store(meter, std::memory_order_release);
  }
  return meter;
}

void ThreadedStateMap::applyReceived(Property* property, ChangeKind kind, const State& state) {
  if (PropertyPipeMeter* meter = _meter.load(std::memory_order_acquire)) {
    const char* path = property->path().c_str();
    switch (kind) {
      case ChangeKind::Set:
        meter->countSet(path, state);
        break;
      case ChangeKind::SetViaTranslator:
        meter->countSetViaTranslator(path, state);
        break;
      case ChangeKind::State:
        meter->countState(path, state);
        break;
    }
  }
  const auto waitStart = std::chrono::steady_clock::now();
  const std::lock_guard guard(_queueLock);
  const int64_t waited =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - waitStart).count();
  // Load and store need not be one atomic step, because only the map thread writes this maximum.
  if (waited > _longestLockWaitNs.load(std::memory_order_relaxed))
    _longestLockWaitNs.store(waited, std::memory_order_relaxed);
  std::vector<QueuedChange>& changes = _queue[property->path()];
  // A set or a state supersedes everything still pending for the path; commands accumulate.
  if (kind != ChangeKind::SetViaTranslator)
    changes.clear();
  // For example, two pending commands followed by a State leave one entry; two more commands make
  // three, with the State applied first.
  changes.push_back(QueuedChange{kind, state});
}

int ThreadedStateMap::queuedChangeCount() const {
  const std::lock_guard guard(_queueLock);
  int count = 0;
  for (const auto& entry : _queue)
    count += static_cast<int>(entry.second.size());
  return count;
}

void ThreadedStateMap::applyQueued() {
  if (_applying)
    return;
  Queue taken;
  {
    const std::lock_guard guard(_queueLock);
    taken.swap(_queue);
  }
  _applying = true;
  for (const auto& entry : taken) {
    // Looked up again by path, and held by the reference so that the property outlives its
    // observers' reactions to these changes.
    ilx::RefPtr<Property> property(getProperty(entry.first));
    for (const QueuedChange& change : entry.second)
      _apply(property.get(), change);
  }
  _applying = false;
}

void ThreadedStateMap::_apply(Property* property, const QueuedChange& change) {
  switch (change.kind) {
    case ChangeKind::State:
      property->setStateRaw(change.state);
      return;
    case ChangeKind::Set:
      property->setState(change.state, property->hasLocalFilters());
      return;
    case ChangeKind::SetViaTranslator:
      // A filter-count delta is bookkeeping the property takes without a translator.
      if (change.state.type() == StateType::FilterCountDelta || property->translator())
        property->setStateFromTranslator(change.state, property->hasLocalFilters());
      return;
  }
}
