#pragma once
// The owner of all properties of one process, addressed by full slash path, and this process's end
// of the state link to the peer: it creates properties on first use and asks the peer for their
// value, applies received state messages, and routes each local change through the filters of
// both sides.
//
// Threads: the path map is guarded by a mutex so that the owner thread and worker threads (for
// example controller threads) may look up and create properties. The audio thread should only use
// properties it already holds: on the recorded real-time thread a look-up takes no lock (it goes
// through a lock-free index), and a path that is not there is not created but refused (see
// getProperty). Everything else on a property runs on the thread that changes it (see Property).

#include <QString>
#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/state/Property.h"
#include "common/state/PropertyIndex.h"
#include "common/state/RefusedLookups.h"
#include "common/state/StateChannel.h"
#include "common/state/StateDeSerializer.h"

class TranslatorFactory;

class StateMap : public StateChannel {
public:
  /// What a received or queued message asks of its property: take a state as it stands, pass a
  /// set through the filters, or apply a translator command (or filter-count delta).
  enum class ChangeKind { State = 0, Set = 1, SetViaTranslator = 2 };

  StateMap(TranslatorFactory* factory, PipeWriterInterface* writer);
  ~StateMap() override;

  /// The property at path, created (and requested from the peer) when absent; never null.
  ///
  /// On the real-time thread (setRealTimeThread; not when it is the owner thread too) an absent
  /// path is refused instead: creating and requesting it would allocate, lock and may wait for a
  /// full pipe. The refusal is counted (refusedRealTimeLookups) and reported as a warning by the
  /// owner thread (RealTimeThreadStateMap does so in processQueues), and the caller gets this
  /// map's refused property: a property without path, state, translator or map, entered nowhere,
  /// shared by every refused call, whose changes are never sent anywhere. It reads like a property
  /// whose value never arrived.
  Property* getProperty(const char* path);
  Property* getProperty(const std::string& path);
  /// Exact lookup; creates nothing.
  bool hasProperty(const char* path) const;
  /// The property at path without creating it; null when absent.
  Property* findProperty(const std::string& path) const;
  /// Look-ups of absent paths refused on the real-time thread since construction.
  int64_t refusedRealTimeLookups() const { return _refusedLookups.count(); }
  /// What a refused look-up returns (see getProperty).
  Property* refusedProperty() const { return _refusedProperty.get(); }
  /// Every path in byte order.
  std::vector<std::string> paths() const;

  /// A local plain change: through the local filters, applied and/or sent as the filters decide.
  void setPropertyState(Property* property, const State& state);
  /// A local translator command or filter-count delta.
  void setPropertyStateViaTranslator(Property* property, const State& command);
  /// Sends the property's state to the peer as a state message.
  void sendPropertyState(Property* property, const State& state);

  void setDeSerializer(StateDeSerializer* deserializer);
  StateDeSerializer* deSerializer() const;

  /// Notifies every property's observers, in path order.
  void notifyAllProperties();
  void flushDeferredNotifications();
  void setPeerFiltersActive(bool active) { _peerFiltersActive.store(active, std::memory_order_release); }
  bool peerFiltersActive() const { return _peerFiltersActive.load(std::memory_order_acquire); }

  /// Records the calling thread as the owner thread, which may send directly.
  void registerOwnerThread();
  /// Records the calling thread as the real-time thread (called at the start of every audio block).
  void setRealTimeThread();
  std::thread::id ownerThread() const { return _ownerThread.load(std::memory_order_acquire); }
  std::thread::id realTimeThread() const { return _realTimeThread.load(std::memory_order_acquire); }
  /// Whether the calling thread was registered as one that may send directly.
  bool isDirectThread() const;

  /// In the panel, a property's translator also hears of each state change, so that its Qt
  /// signals reach the bindings of the skin.
  void setNotifiesTranslators(bool notify) { _notifiesTranslators = notify; }
  bool notifiesTranslators() const { return _notifiesTranslators; }

  TranslatorFactory* translatorFactory() const { return _translatorFactory.get(); }

  // Receive side of the channel.
  void receiveSet(const char* path, const State& state) override;
  void receiveSetViaTranslator(const char* path, const State& command) override;
  void getState(const char* path, State& out) override;
  void receiveState(const char* path, const State& state) override;

  virtual void sendState(const std::string& path, const State& state);
  virtual void sendSet(const std::string& path, const State& state);
  virtual void sendSetViaTranslator(const std::string& path, const State& command);
  /// The property at path; applies initial unless a stored value was restored (force skips the
  /// stored file). On the real-time thread an absent path is refused as in getProperty, and the
  /// refused property is returned untouched.
  virtual Property* createProperty(const std::string& path, const State& initial, bool force);
  virtual bool restoreState(const std::string& path);
  /// Writes "StateMapStatistics.txt" into the application folder: the paths without a translator.
  virtual void writeStatistics();
  /// Writes the same report to a given file; false when it cannot be written.
  bool writeStatisticsTo(const QString& fileName) const;

protected:
  /// The last step of every receive: applies the change to its property on the calling thread. A
  /// subclass may hand it to another thread instead.
  virtual void applyReceived(Property* property, ChangeKind kind, const State& state);
  /// Owner thread: warns about the look-ups refused on the real-time thread since the last report.
  void reportRefusedLookups() { _refusedLookups.report(); }

private:
  /// Whether the calling thread looks paths up without a lock and is refused absent ones: the
  /// real-time thread, unless it is the owner thread as well (a test or a host that runs the audio
  /// blocks on the engine thread), which writes the pipe itself in any case.
  bool _isLockFreeThread() const;
  /// The real-time thread's look-up: the index, or the refused property.
  Property* _realTimeLookup(const char* path, size_t length);

  mutable std::mutex _pathLock;  // guards _paths and inserts into _index: owner and worker threads
  std::map<std::string, ilx::RefPtr<Property>> _paths;
  PropertyIndex _index;  // the same properties, read by the real-time thread without a lock
  ilx::RefPtr<TranslatorFactory> _translatorFactory;
  RefusedLookups _refusedLookups;
  // Made with the map and never changed; shared by every refused look-up (see getProperty).
  const ilx::RefPtr<Property> _refusedProperty;
  std::mutex _deferredLock;  // guards _deferred
  std::vector<ilx::RefPtr<Property>> _deferred;
  // Thread records: written by the thread they describe, read by any thread that sends.
  std::atomic<std::thread::id> _realTimeThread{};
  std::atomic<std::thread::id> _ownerThread{};
  static constexpr int kMaxDirectThreads = 8;
  std::array<std::atomic<std::thread::id>, kMaxDirectThreads> _directThreads{};
  std::atomic<int> _directThreadCount{0};
  mutable std::mutex _deserializerLock;  // guards _deserializer: set by the state file reader
  ilx::RefPtr<StateDeSerializer> _deserializer;
  std::atomic<bool> _peerFiltersActive{true};
  bool _notifiesTranslators = false;
};
