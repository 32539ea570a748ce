#include "common/state/PingPongQueue.h"

#include <QtGlobal>
#include <algorithm>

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
  size_t count = 0;
  for (;; ++count) {
    if (count == _taken.size())
      _taken.emplace_back();
    if (!_messages.take(_taken[count]))
      break;
  }
  _order.clear();
  for (size_t i = 0; i < count; ++i)
    _order.push_back(i);
  std::sort(_order.begin(), _order.end(), [this](size_t a, size_t b) {
    const int byPath = _taken[a].path.compare(_taken[b].path);
    return byPath != 0 ? byPath < 0 : a < b;
  });
  for (size_t begin = 0; begin < count;) {
    size_t end = begin + 1;
    while (end < count && _taken[_order[end]].path == _taken[_order[begin]].path)
      ++end;
    _sendPath(begin, end);
    begin = end;
  }
  // The paths keep their room for the next flush; the states go (a large one holds a buffer).
  for (size_t i = 0; i < count; ++i)
    _taken[i].state = State();

  const int64_t dropped = droppedCount();
  if (dropped != _reportedDropped) {
    qWarning("void __thiscall PingPongQueue::flush(void) Dropped %lld sends: no free queue record, or path too long",
             static_cast<long long>(dropped - _reportedDropped));
    _reportedDropped = dropped;
  }
}

void PingPongQueue::_sendPath(size_t begin, size_t end) {
  auto message = [this](size_t position) -> const QueuedMessage& { return _taken[_order[position]]; };
  auto erase = [this, &end](size_t position) {
    std::move(_order.begin() + static_cast<std::ptrdiff_t>(position + 1),
              _order.begin() + static_cast<std::ptrdiff_t>(end),
              _order.begin() + static_cast<std::ptrdiff_t>(position));
    --end;
  };
  const std::string& path = message(begin).path;

  // The last state or set replaces everything queued before it but the filter-count deltas.
  for (size_t last = end; last-- > begin;) {
    if (message(last).kind == StateMap::ChangeKind::SetViaTranslator)
      continue;
    size_t kept = begin;
    for (size_t i = begin; i < end; ++i)
      if (i >= last || isFilterCountDelta(message(i)))
        _order[kept++] = _order[i];
    end = kept;
    break;
  }

  // From the newest message towards the oldest, drop each command that the translator says the
  // next one supersedes; the newer one is then compared with its new predecessor. Only translator
  // commands are offered: a state or a filter-count delta is never merged away.
  ilx::RefPtr<Translator> translator;
  bool translatorLooked = false;
  for (size_t later = end - 1; later > begin; --later) {
    const QueuedMessage& earlier = message(later - 1);
    if (!isTranslatorCommand(earlier) || !isTranslatorCommand(message(later)))
      continue;
    if (!translatorLooked) {
      translator = _map->getProperty(path)->translator();
      translatorLooked = true;
    }
    if (!translator)
      break;
    if (translator->canMergeCommands(earlier.state, message(later).state))
      erase(later - 1);
  }

  for (size_t i = begin; i < end; ++i) {
    const QueuedMessage& queued = message(i);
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
