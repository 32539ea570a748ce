#pragma once
// One leaf of the state tree: the value at one slash path of one process, with its translator, the
// observers to tell about changes, the filters that may refuse a change, and the bookkeeping that
// keeps the copies of the two processes in step (filter counts of both sides, peer requests).
//
// Threads: a property is changed, and its filters are managed, on the thread that owns its tree;
// some properties are also assigned on other threads (the audio thread, the MIDI clock thread, the
// track loader, the plug-in host's reader). Any thread may read the state and the translator at any
// time: the state handle and the translator pointer are copied and replaced under a spin lock, so a
// reader never sees a half-assigned value.
//
// The observer list is safe to notify from any thread while the owner thread changes it, and so is
// the filter list to ask (the same rules, with "asking the filters" for "a notification" and
// removeFilter for removeObserver):
// - A notification takes a snapshot of the list without locking or allocating (it counts itself in
//   _walkers, then loads the list pointer) and calls the observers it lists in registration order,
//   skipping any that was removed since the snapshot was taken (an observer added since is not
//   called by that notification).
// - Adding and removing copy the list and publish the copy; they allocate, so never on the audio
//   thread. They are made on the owner thread (a mutex only keeps two editing threads from losing
//   each other's change). A replaced list is retired and freed by a later edit or the property's
//   destruction, at the first of them that finds no notification in progress.
// - removeObserver returns only once no notification of this property on another thread is still
//   in progress: it waits for them (the detaching thread's own notifications of the property, those
//   it is called from, skip the observer instead). So an observer is never called after its
//   removal returns, and its owner may free it at once. An observer may still be called on another
//   thread while it is being removed. Hence:
//   - an observer called on another thread never waits for the thread that detaches observers;
//   - an observer of a property assigned on other threads detaches in its own destructor before
//     its members go: the base destructor's detach comes after them (detachFromObserved);
//   - a filter asked on another thread never waits for the thread that detaches filters, and a
//     filter's owner detaches it before the members its filter() reads go.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "common/state/RefCounted.h"
#include "common/state/SpinLock.h"
#include "common/state/State.h"

class StateMap;
class Translator;
class TranslatorFactory;
class StringTranslator;
class ChildListTranslator;

class Property : public ilx::refcounted {
public:
  /// Told when a property's translator or state changes; detaches itself from every property it
  /// observes when destroyed.
  class Observer {
  public:
    Observer() = default;
    Observer(const Observer&) = delete;
    Observer& operator=(const Observer&) = delete;
    virtual ~Observer();

    virtual void translatorChanged(Property* property, Translator* translator);
    virtual void stateChanged(Property* property);

    /// Remembers a property this observer is registered with (keeps it alive).
    void addObservedProperty(Property* property);
    /// Forgets one such property.
    void removeObservedProperty(Property* property);

  protected:
    /// Detaches from every property observed; once it returns no thread calls this observer any
    /// more. A derived observer of properties assigned on other threads calls it first in its own
    /// destructor, so that no call reaches its members while they go.
    void detachFromObserved();

  private:
    std::vector<ilx::RefPtr<Property>> _observed;
  };

  /// May hold back or veto a change before it is applied. Kind 1 is a plain assignment, kind 2 a
  /// translator command.
  class Filter : public ilx::refcounted {
  public:
    enum Kind { PlainSet = 1, CommandSet = 2 };
    Filter() = default;
    /// True accepts the change.
    virtual bool filter(int kind, const State& state) = 0;
    /// Removes this filter from its property; false when it was not attached.
    virtual bool detach();
    /// Remembers the property this filter is attached to.
    virtual void attach(Property* property);
    Property* attachedProperty() const { return _property.load(std::memory_order_acquire); }

  private:
    // A filter may detach itself inside a walk on another thread while the owner removes it.
    std::atomic<Property*> _property{nullptr};
  };

  Property(std::string path, TranslatorFactory* factory, StateMap* stateMap);
  ~Property() override;

  /// A copy of the current state.
  State state() const;
  /// The current state's type, without copying the state.
  int32_t stateType() const;
  /// The translator, or null while the state has no type that has one.
  ilx::RefPtr<Translator> translator() const;
  /// The translator cast to the class the caller expects; null for another class or none.
  template <class T>
  ilx::RefPtr<T> translatorAs() const {
    ilx::RefPtr<Translator> current = translator();
    return ilx::RefPtr<T>(dynamic_cast<T*>(current.get()));
  }
  ilx::RefPtr<StringTranslator> stringTranslator() const;
  ilx::RefPtr<ChildListTranslator> childListTranslator() const;
  const std::string& path() const { return _path; }
  /// The state map that created this property, null once it is gone.
  StateMap* stateMap() const;

  int localFilterCount() const;
  int remoteFilterCount() const;
  bool hasLocalFilters() const { return localFilterCount() > 0; }
  bool hasRemoteFilters() const { return remoteFilterCount() > 0; }
  bool hasAnyFilters() const { return hasLocalFilters() || hasRemoteFilters(); }

  void countPeerRequest();
  int peerRequestCount() const;

  /// Asks the filters in order; the first refusal ends the walk. A property without a translator
  /// accepts everything.
  bool passFilters(int kind, const State& state);

  void addObserver(Observer* observer);
  /// Returns once no other thread's notification of this property can still call the observer
  /// (see the file comment).
  void removeObserver(Observer* observer);
  /// How many observers are registered now: whether an owner that goes has detached.
  int observerCount();
  void addFilter(Filter* filter);
  void removeFilter(Filter* filter);

  /// Assigns through the filters; sends the new state to the peer when asked, or the standing state
  /// after a refusal.
  virtual bool setState(const State& state, bool send);
  /// Applies a translator command (or a filter-count delta from the peer) through the filters.
  virtual bool setStateFromTranslator(const State& command, bool send);
  /// Assigns without filters and without sending.
  virtual void setStateRaw(const State& state);
  /// Overwrites size bytes at offset of the standing state in place (ignored when they do not lie
  /// inside it): no filters, no notification, nothing sent. For bookkeeping a translator keeps in
  /// its property's own bytes (the ping's time check).
  void patchState(int offset, const void* bytes, int size);
  virtual void notifyTranslatorChanged();
  virtual void notifyStateChanged();
  /// After an assignment: a new type brings a new translator (the offered spare when it is for that
  /// type, else one from the factory) and the observers hear of it; then they hear of the state.
  virtual void onStateAssigned(int previousType);

  /// Swaps the spare translator slot with (translator, type). Whoever changes the property on the
  /// audio thread offers, before the change, a translator made ahead for the type the change may
  /// bring; a change to that type takes it instead of asking the factory and leaves the translator
  /// it replaced in the slot (type -1); a second swap after the change takes back whatever the slot
  /// then holds, the replaced translator or the unused offer, to be released on another thread.
  void exchangeSpareTranslator(ilx::RefPtr<Translator>& translator, int32_t& type);

private:
  void _assign(const State& state);
  void _sendToPeer(const State& state);
  void _sendFilterDelta(int delta);
  template <class Call>
  void _forEachObserver(Call call);
  class _Walk;

  // One registration: the serial tells a removed and re-added observer from its first registration.
  struct _ObserverEntry {
    Observer* observer;
    uint64_t serial;
  };
  // A published observer list; never changed once published.
  struct _ObserverList {
    std::vector<_ObserverEntry> entries;
    bool contains(const _ObserverEntry& entry) const;
  };
  // One filter's registration, kept alive by the list; the serial as for observers.
  struct _FilterEntry {
    ilx::RefPtr<Filter> filter;
    uint64_t serial;
  };
  // A published filter list; never changed once published.
  struct _FilterList {
    std::vector<_FilterEntry> entries;
    bool contains(const _FilterEntry& entry) const;
  };
  /// Publishes entries as the new list and retires the old one; frees the retired lists when no
  /// notification is in progress (_editLock held).
  void _publishObservers(std::vector<_ObserverEntry> entries);
  /// The same for the filter list.
  void _publishFilters(std::vector<_FilterEntry> entries);
  /// Frees the retired lists of both kinds unless a walk is in progress (_editLock held).
  void _freeRetired();
  /// Waits until the notifications in progress are only the calling thread's own.
  void _waitForOtherNotifications() const;

  ilx::WeakPtr<StateMap> _stateMap;
  mutable Velk::SpinLock _valueLock;  // guards _state, _translator and the spare (any thread reads them)
  State _state;
  // The observer list in registration order (null while empty): published by the editing thread
  // under _editLock (seq_cst exchange), loaded by notifications on any thread (see the file
  // comment).
  std::atomic<_ObserverList*> _observers{nullptr};
  // The filter list in order of addition (null while empty): published and loaded as _observers.
  std::atomic<_FilterList*> _filters{nullptr};
  // Walks in progress on any thread, notifications and filter walks alike: each raises it before
  // loading its list and lowers it (release) when done. An edit frees retired lists only after
  // reading 0 (seq_cst), so no walk can still hold them; removeObserver and removeFilter wait on it.
  std::atomic<int32_t> _walkers{0};
  std::mutex _editLock;  // guards the retired lists and _nextSerial, and orders edits of both lists
  std::vector<_ObserverList*> _retired;
  std::vector<_FilterList*> _retiredFilters;
  uint64_t _nextSerial = 0;
  ilx::RefPtr<TranslatorFactory> _translatorFactory;
  ilx::RefPtr<Translator> _translator;
  // The spare translator slot (see exchangeSpareTranslator), guarded by _valueLock like
  // _translator: filled and emptied by the thread that applies a change, taken by onStateAssigned.
  ilx::RefPtr<Translator> _spareTranslator;
  int32_t _spareType = StateType::None;
  const std::string _path;
  // Written on the owner thread, read by any thread that routes a change.
  std::atomic<int32_t> _peerRequestCount{0};
  std::atomic<int32_t> _localFilterCount{0};
  std::atomic<int32_t> _remoteFilterCount{0};
};
