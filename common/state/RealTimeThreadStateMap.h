#pragma once
// The engine's state map: routes every outgoing message by the thread that sends it, and hands the
// received changes of a few real-time properties to the audio thread.
//
// Threads:
// - owner thread (the engine thread, registerOwnerThread): reads the pipes, writes its own sends
//   at once, and writes everyone else's queued sends in processQueues.
// - real-time thread (the audio thread, setRealTimeThread at every block): queues its sends in the
//   real-time queue, a fixed pool that never allocates or locks; when the pool is exhausted the
//   send is dropped and counted, and the owner thread warns at its next processQueues. It applies
//   the handed-over receives in processPendingReceives and never waits for them. It creates no
//   property: a look-up of a path that is not there is refused, counted and warned about at the
//   next processQueues (StateMap::getProperty). One audio thread at a time: a new one takes over
//   only after the old one has stopped.
// - direct threads (every thread that was ever registered as owner): write their sends at once.
// - any other thread: queues its sends in a queue of its own, made on its first send and kept
//   until the map goes; such a queue grows when needed rather than drop.
// - receiving threads: normally only the owner thread receives, but any number may; they enter
//   the hand-over one at a time.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/state/PingPongQueue.h"
#include "common/state/StateMap.h"

/// A received change of a real-time property waiting for the audio thread.
struct PendingReceive {
  ilx::RefPtr<Property> property;
  State state;
  StateMap::ChangeKind kind = StateMap::ChangeKind::State;
  // Once applied: the state the change replaced. Kept, like state, until a receiving thread
  // clears the applied records, so no buffer is freed on the audio thread.
  State displaced;
  // Before the change: the translator the receiving thread made for the state's type when the
  // change may bring that type (translatorType), offered to the property as its spare. Once
  // applied: what the property handed back, the translator the change replaced or the unused
  // offer, released with the record by a receiving thread. Null when the type stays.
  ilx::RefPtr<Translator> translator;
  int32_t translatorType = StateType::None;
};

/// The engine's StateMap. Outgoing: the owner and direct threads write at once, the audio thread
/// and other threads queue (PingPongQueue) for the owner thread's next processQueues. Incoming: a
/// change of a property registered with addRealTimeProperty, received on any thread but the audio
/// thread, waits until the audio thread calls processPendingReceives at the start of its next
/// block, so the deck code observing these properties runs on the audio thread only.
class RealTimeThreadStateMap : public StateMap {
public:
  /// Sends the real-time queue holds at once before it drops: the audio thread's sends of a few
  /// blocks, since the engine thread empties it about every 30 ms.
  static constexpr int kRealTimeQueueCapacity = 1024;
  /// Records a worker thread's queue starts with; it grows when needed.
  static constexpr int kThreadQueueCapacity = 32;

  RealTimeThreadStateMap(TranslatorFactory* factory, PipeWriterInterface* writer,
                         int realTimeQueueCapacity = kRealTimeQueueCapacity);
  ~RealTimeThreadStateMap() override;

  /// Registers a property whose received changes are applied on the audio thread.
  ///
  /// Observers of a real-time property are called on the audio thread: for every received change
  /// (in processPendingReceives) and for the audio thread's own changes. So:
  /// - their translatorChanged and stateChanged must not allocate, lock, sleep or do I/O, nor look
  ///   paths up (see StateMap::getProperty); reading the property, its translator and sending
  ///   through the translator are fine;
  /// - they are attached (addObserver) and detached (removeObserver, or destroying the observer)
  ///   on the owner thread, never on the audio thread itself: both allocate, and a removal waits
  ///   for a notification in progress on the audio thread (see Property), so an observer can be
  ///   detached and freed while the audio blocks run.
  /// Filters of a real-time property are asked on the audio thread for a received set, so they
  /// meet the first rule; their list is a plain one, changed only while no audio thread uses the
  /// property.
  /// A change the audio thread applies neither makes nor releases a translator there: the
  /// receiving thread makes the one a received type change needs and releases the one it replaced
  /// (see PendingReceive). The audio thread's own sets should keep the property's type; one that
  /// changes it gets its translator from the factory on the audio thread.
  void addRealTimeProperty(Property* property);
  /// Whether that exact property was registered.
  bool isRealTimeProperty(Property* property) const;

  /// Audio thread, at the start of every block: applies the changes handed over since the last
  /// block; gives up at once, leaving them for a later block, while a receiving thread hands over.
  void processPendingReceives();
  /// Owner thread, at every idle step: writes the queued sends of every other thread, the worker
  /// threads' in order of thread id, then the audio thread's; then warns about the sends and the
  /// property look-ups the audio thread was refused since the last call.
  void processQueues();
  /// Sends of the audio thread dropped since construction (real-time queue full, or a path longer
  /// than a pooled record holds).
  int64_t droppedRealTimeSends() const { return _realTimeQueue->droppedCount(); }

  void sendState(const std::string& path, const State& state) override;
  void sendSet(const std::string& path, const State& state) override;
  void sendSetViaTranslator(const std::string& path, const State& command) override;

protected:
  void applyReceived(Property* property, ChangeKind kind, const State& state) override;

private:
  /// Writes at once, queues in the real-time queue, or queues in the calling thread's own queue;
  /// false when the message had to be sent directly.
  bool _queueByThread(ChangeKind kind, const std::string& path, const State& state);
  bool _isRealTime(Property* property) const;
  void _handOver(Property* property, ChangeKind kind, const State& state);
  /// The type the property's state will have once the pending changes are applied (the hand-over
  /// must be held).
  int32_t _typeWhenApplied(Property* property) const;

  // Receiving threads only (never the audio thread): one at a time in the hand-over, because the
  // counter below excludes the audio thread from exactly one other thread. Also guards the list of
  // real-time properties, which the owner thread registers and receiving threads read.
  mutable std::mutex _receiveLock;
  std::vector<ilx::RefPtr<Property>> _realTimeProperties;
  // The hand-over to the audio thread. Whoever raises the counter from 0 to 1 owns both lists
  // until it lowers it again (acq_rel on the raise, release on the lowering, so the next owner
  // sees the lists as the last one left them). A receiving thread that finds the audio thread
  // inside sleeps 1 ms at a time; the audio thread that finds a receiving thread inside leaves at
  // once. _pending is filled by receiving threads; the audio thread swaps it with the empty
  // _applied list, so it neither allocates nor frees: the applied records keep their states and
  // the ones they displaced, and the next receiving thread releases them.
  std::vector<PendingReceive> _pending;
  std::vector<PendingReceive> _applied;
  std::atomic<int32_t> _handOverCounter{0};

  // The worker threads' queues: added by a worker on its first send and walked by the owner
  // thread, both under _queuesLock. A worker also queues under it, so that a later thread given
  // the same id continues the queue after the first one's last push.
  std::mutex _queuesLock;
  std::map<std::thread::id, std::unique_ptr<PingPongQueue>> _threadQueues;
  std::vector<PingPongQueue*> _flushOrder;  // owner thread only, reused by processQueues
  // Produced by the audio thread, consumed by the owner thread; made with the map, owned by it.
  const std::unique_ptr<PingPongQueue> _realTimeQueue;
};
