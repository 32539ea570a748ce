#include "common/state/PingPongQueue.h"

#include <QtGlobal>
#include <algorithm>
#include <map>
#include <vector>

#include "common/state/RealTimeThreadStateMap.h"
#include "common/state/Translator.h"

// ---- LockFreeQueue -------------------------------------------------------------------------------

LockFreeQueue::LockFreeQueue(int capacity, bool growable) : _growable(growable) {
  _first = _last = _newNode();
  _divider.store(_first, std::memory_order_relaxed);
  for (int i = 0; i < capacity; ++i) {
    Node* node = _newNode();
    node->nextFree = _free;
    _free = node;
  }
}

LockFreeQueue::~LockFreeQueue() {
  // Both sides have stopped: every node is either on the chain from _first or in the free list.
  for (Node* node = _first; node;) {
    Node* next = node->next.load(std::memory_order_relaxed);
    delete node;
    node = next;
  }
  for (Node* node = _free; node;) {
    Node* next = node->nextFree;
    delete node;
    node = next;
  }
}

LockFreeQueue::Node* LockFreeQueue::_newNode() {
  Node* node = new Node;
  node->message.path.reserve(kPathRoom);
  return node;
}

LockFreeQueue::Node* LockFreeQueue::_freeNode() {
  if (!_free) {
    // Take back what the consumer has finished with: every node before the divider.
    Node* const divider = _divider.load(std::memory_order_acquire);
    while (_first != divider) {
      Node* done = _first;
      _first = done->next.load(std::memory_order_relaxed);
      done->nextFree = _free;
      _free = done;
    }
  }
  if (!_free)
    return _growable ? _newNode() : nullptr;
  Node* node = _free;
  _free = node->nextFree;
  return node;
}

bool LockFreeQueue::push(StateMap::ChangeKind kind, const std::string& path, const State& state) {
  if (!_growable && path.size() > kPathRoom)
    return false;
  Node* node = _freeNode();
  if (!node)
    return false;
  // The consumer moved the previous state out, so this assignment releases nothing here.
  node->message.kind = kind;
  node->message.state = state;
  node->message.path.assign(path.data(), path.size());
  node->next.store(nullptr, std::memory_order_relaxed);
  _last->next.store(node, std::memory_order_release);
  _last = node;
  return true;
}

bool LockFreeQueue::take(QueuedMessage& out) {
  Node* const divider = _divider.load(std::memory_order_relaxed);
  Node* const next = divider->next.load(std::memory_order_acquire);
  if (!next)
    return false;
  out.kind = next->message.kind;
  // Moving the state out lets its buffer go on this thread, never on the producer's; the path is
  // copied so that the node keeps its room.
  out.state = std::move(next->message.state);
  out.path.assign(next->message.path);
  _divider.store(next, std::memory_order_release);
  return true;
}

// ---- PingPongQueue -------------------------------------------------------------------------------

namespace {

bool isFilterCountDelta(const QueuedMessage& message) {
  return message.kind == StateMap::ChangeKind::SetViaTranslator && message.state.type() == StateType::FilterCountDelta;
}

bool isTranslatorCommand(const QueuedMessage& message) {
  return message.kind == StateMap::ChangeKind::SetViaTranslator && StateType::isCommand(message.state.type());
}

// Walks from the newest message towards the oldest and drops each command that the translator
// says the next one supersedes. Only translator commands are offered: a state or a filter-count
// delta is never merged away.
void mergeCommands(StateMap& map, const std::string& path, std::vector<QueuedMessage>& messages) {
  ilx::RefPtr<Translator> translator;
  bool translatorLooked = false;
  for (size_t later = messages.size() - 1; later > 0; --later) {
    QueuedMessage& earlier = messages[later - 1];
    if (!isTranslatorCommand(earlier) || !isTranslatorCommand(messages[later]))
      continue;
    if (!translatorLooked) {
      translator = map.getProperty(path)->translator();
      translatorLooked = true;
    }
    if (!translator)
      return;
    // The later message moves down into the erased slot, and the next turn of the loop compares
    // it with its new predecessor.
    if (translator->canMergeCommands(earlier.state, messages[later].state))
      messages.erase(messages.begin() + static_cast<std::ptrdiff_t>(later - 1));
  }
}

}  // namespace

PingPongQueue::PingPongQueue(RealTimeThreadStateMap* map, int capacity, bool growable)
    : _map(map), _messages(capacity, growable) {}

bool PingPongQueue::queueState(const std::string& path, const State& state) {
  return _queue(StateMap::ChangeKind::State, path, state);
}

bool PingPongQueue::queueSet(const std::string& path, const State& state) {
  return _queue(StateMap::ChangeKind::Set, path, state);
}

bool PingPongQueue::queueSetViaTranslator(const std::string& path, const State& command) {
  return _queue(StateMap::ChangeKind::SetViaTranslator, path, command);
}

bool PingPongQueue::_queue(StateMap::ChangeKind kind, const std::string& path, const State& state) {
  if (_messages.push(kind, path, state))
    return true;
  _dropped.fetch_add(1, std::memory_order_relaxed);
  return false;
}

void PingPongQueue::flush() {
  std::map<std::string, std::vector<QueuedMessage>> byPath;
  QueuedMessage message;
  while (_messages.take(message)) {
    std::vector<QueuedMessage>& messages = byPath[message.path];
    if (message.kind != StateMap::ChangeKind::SetViaTranslator)
      messages.erase(std::remove_if(messages.begin(), messages.end(),
                                    [](const QueuedMessage& queued) { return !isFilterCountDelta(queued); }),
                     messages.end());
    messages.push_back(std::move(message));
  }

  for (auto& [path, messages] : byPath) {
    mergeCommands(*_map, path, messages);
    for (const QueuedMessage& queued : messages) {
      switch (queued.kind) {
        case StateMap::ChangeKind::State:
          _map->sendState(path, queued.state);
          break;
        case StateMap::ChangeKind::Set:
          _map->sendSet(path, queued.state);
          break;
        case StateMap::ChangeKind::SetViaTranslator:
          _map->sendSetViaTranslator(path, queued.state);
          break;
      }
    }
  }

  const int64_t dropped = droppedCount();
  if (dropped != _reportedDropped) {
    qWarning("void __thiscall PingPongQueue::flush(void) Dropped %lld sends: no free queue record, or path too long",
             static_cast<long long>(dropped - _reportedDropped));
    _reportedDropped = dropped;
  }
}
