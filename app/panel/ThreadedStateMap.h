#pragma once
// The panel's state map. A thread of its own reads the engine's state pipes every 10 ms, answers
// the engine's requests at once, and queues every received change per property path; the GUI
// thread applies the queue every 30 ms (applyQueued), path by path in byte order, so that the
// observers (QML translators, widgets, the GUI root) only ever run on the GUI thread and a burst of
// changes of one path costs the GUI one change.
//
// Threads:
// - map thread (run): collect, parse, the receive operations, the answers to requests and the
//   traffic meter's counting.
// - GUI thread: applyQueued, every observer, the panel's own changes, pipeMeter and stop.
// Both send on pipe 0; the pipe handler serialises them.

#include <QList>
#include <QThread>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/state/StateMap.h"

class PropertyPipeMeter;

namespace Velk {
class MessageHandler;
}

class ThreadedStateMap : public QThread, public StateMap {
public:
  /// Brings the new bytes of the map's pipes into their message handlers; the panel implements it.
  class DataProvider {
  public:
    virtual ~DataProvider() = default;
    virtual void collect() = 0;
  };

  /// Received messages the map thread takes from one handler per pass.
  static constexpr int kMessagesPerPass = 100;
  static constexpr int kPassIntervalMs = 10;

  ThreadedStateMap(TranslatorFactory* factory, PipeWriterInterface* writer, DataProvider* dataProvider,
                   const QList<Velk::MessageHandler*>& messageHandlers);
  ~ThreadedStateMap() override;

  /// Clears the running flag and waits for the thread; returns at once when already stopped.
  void stop();
  /// GUI thread: applies the queued changes path by path, each path's in arrival order. The queue
  /// is taken out under the lock and applied without it, so an observer that opens a modal dialog
  /// neither blocks the map thread nor deadlocks; a nested call from inside such an observer
  /// returns at once and what arrived meanwhile waits for the next call.
  void applyQueued();
  /// Changes waiting for applyQueued (any thread).
  int queuedChangeCount() const;
  /// The longest the map thread waited for the queue's lock, in nanoseconds (any thread).
  int64_t longestQueueLockWaitNs() const { return _longestLockWaitNs.load(std::memory_order_relaxed); }

  /// GUI thread: the one traffic meter of this map, made on the first call and counting from then
  /// on; it lives until the map is destroyed, after its thread has stopped.
  PropertyPipeMeter* pipeMeter();

protected:
  void run() override;
  void applyReceived(Property* property, ChangeKind kind, const State& state) override;

private:
  struct QueuedChange {
    ChangeKind kind;
    State state;
  };
  using Queue = std::map<std::string, std::vector<QueuedChange>>;  // byte-wise path order
  void _apply(Property* property, const QueuedChange& change);

  DataProvider* const _dataProvider;                    // not owned; map thread
  const QList<Velk::MessageHandler*> _messageHandlers;  // not owned; map thread
  // Written by stop (GUI thread) and the destructor, read by the map thread each pass.
  std::atomic<bool> _running{true};
  // Made once by pipeMeter on the GUI thread and published with release; the map thread loads it
  // with acquire before each count. Deleted by the destructor after the thread has stopped.
  std::atomic<PropertyPipeMeter*> _meter{nullptr};
  // Written by the map thread after each wait for _queueLock, read by any thread.
  std::atomic<int64_t> _longestLockWaitNs{0};
  // Guards _queue: map thread (receive) and GUI thread (the swap). A standard lock, so that the
  // thread sanitizer sees the queue handed over; it cannot see into Qt's own.
  mutable std::mutex _queueLock;
  Queue _queue;
  bool _applying = false;  // GUI thread: applyQueued is on the stack
};
