#pragma once
// How a thread that may not write the pipe itself (the audio thread, MIDI and other workers) hands
// its outgoing state messages to the owner thread of the engine's state map: the sending thread
// queues each message without a lock, and the owner thread later writes them in one go, path by
// path, dropping what a later message of the same path supersedes.
//
// Threads: each queue has exactly one producer (the thread it belongs to; for the real-time queue,
// the audio thread of the moment) and one consumer (the owner thread, in flush). The producer never
// waits for the consumer: its nodes come from a pool that it refills itself from the nodes the
// consumer is done with, so a warmed-up producer neither allocates nor locks.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "common/state/State.h"
#include "common/state/StateMap.h"

class RealTimeThreadStateMap;

/// One queued send: the kind of message, its path and its state or command.
struct QueuedMessage {
  StateMap::ChangeKind kind = StateMap::ChangeKind::State;
  State state;
  std::string path;
};

/// A single-producer, single-consumer linked queue of QueuedMessage records whose nodes are
/// recycled rather than freed: the consumer only advances the divider past what it has taken, and
/// the producer takes the nodes before the divider back into its free list. Nodes are made up
/// front with room for a path of kPathRoom bytes, so filling a recycled node copies a State handle
/// and the path bytes and allocates nothing.
class LockFreeQueue {
public:
  /// Path bytes a pooled node holds without allocating.
  static constexpr size_t kPathRoom = 256;

  /// Makes capacity nodes up front (capacity messages can wait at once). A growable queue makes
  /// more when they run out; a fixed one refuses instead.
  LockFreeQueue(int capacity, bool growable);
  ~LockFreeQueue();
  LockFreeQueue(const LockFreeQueue&) = delete;
  LockFreeQueue& operator=(const LockFreeQueue&) = delete;

  /// Producer: appends a copy of the message. A fixed queue refuses (false) when no node is free or
  /// the path is longer than kPathRoom, rather than allocate.
  bool push(StateMap::ChangeKind kind, const std::string& path, const State& state);
  /// Consumer: moves the oldest message into out; false when none is waiting.
  bool take(QueuedMessage& out);

private:
  struct Node {
    QueuedMessage message;
    // Written by the producer when it links the next node (release), read by the consumer
    // (acquire), so the consumer sees the message filled before the link.
    std::atomic<Node*> next{nullptr};
    Node* nextFree = nullptr;  // producer only
  };
  Node* _newNode();
  Node* _freeNode();

  const bool _growable;
  // Producer only: the oldest node not yet recycled, the newest node, the recycled nodes.
  Node* _first;
  Node* _last;
  Node* _free = nullptr;
  // The last node the consumer has taken. Only the consumer writes it, with release once it has
  // finished reading the nodes before it; the producer reads it with acquire and recycles only
  // the nodes before it, so no node is refilled while the consumer still reads it.
  std::atomic<Node*> _divider;
};

/// The outgoing messages of one sending thread, written by the map's owner thread at its next
/// processQueues. At flush a state or a set replaces everything queued before it for its path
/// (filter-count deltas excepted: they keep the peer's count of our filters right), neighbouring
/// commands that the property's translator can merge go out as the later one, and paths go out in
/// byte order, each path's messages in the order queued.
class PingPongQueue {
public:
  /// A queue bound to map (which owns it). See LockFreeQueue for capacity and growable.
  PingPongQueue(RealTimeThreadStateMap* map, int capacity, bool growable);
  PingPongQueue(const PingPongQueue&) = delete;
  PingPongQueue& operator=(const PingPongQueue&) = delete;

  /// Producer: queues a state message; false when it was dropped (fixed queue full).
  bool queueState(const std::string& path, const State& state);
  /// Producer: queues a set (a request the peer's filters decide on); false when dropped.
  bool queueSet(const std::string& path, const State& state);
  /// Producer: queues a translator command or filter-count delta; false when dropped.
  bool queueSetViaTranslator(const std::string& path, const State& command);

  /// Owner thread only: writes everything queued so far through the map, and warns once per flush
  /// when messages were dropped since the previous one. Not re-entrant; nothing it calls comes
  /// back here, since the owner thread's own sends are written at once.
  void flush();
  /// Messages dropped since the queue was made.
  int64_t droppedCount() const { return _dropped.load(std::memory_order_relaxed); }

private:
  bool _queue(StateMap::ChangeKind kind, const std::string& path, const State& state);
  /// Sends one path's messages, _order[begin] to _order[end - 1], after superseding and merging.
  void _sendPath(size_t begin, size_t end);

  RealTimeThreadStateMap* const _map;  // owns this queue, so outlives it
  // Owner thread only, kept from flush to flush, so that a flush allocates only when it takes more
  // messages (or longer paths) than any flush before: the messages taken, and their indices
  // ordered by path, then by the order queued.
  std::vector<QueuedMessage> _taken;
  std::vector<size_t> _order;
  LockFreeQueue _messages;
  // Added to by the producer, read by the consumer; a plain tally, so relaxed.
  std::atomic<int64_t> _dropped{0};
  int64_t _reportedDropped = 0;  // consumer only
};
