#include "common/state/Property.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "common/state/StateMap.h"
#include "common/state/Translator.h"
#include "common/state/TranslatorFactory.h"
#include "common/state/translators/ChildListTranslator.h"
#include "common/state/translators/StringTranslator.h"

// Named rather than anonymous: Property::_Walk, a class with linkage, holds a record, and GCC warns
// about that where this file is compiled inside a unity unit.
namespace PropertyLocal {

// A notification in progress on the calling thread, linked innermost first through
// tInnermostNotification. Each thread reads and writes only its own chain: removeObserver counts the
// calling thread's own notifications of its property, which it must not wait for. Plain pointers in
// the initial-exec model, so that reading them never allocates, even on the audio thread.
struct NotificationRecord {
  const Property* property;
  NotificationRecord* outer;
};

}  // namespace PropertyLocal

using PropertyLocal::NotificationRecord;

namespace {

thread_local __attribute__((tls_model("initial-exec"))) NotificationRecord* tInnermostNotification = nullptr;

}  // namespace

// ---- Observer ----------------------------------------------------------------------------------

Property::Observer::~Observer() {
  detachFromObserved();
}

void Property::Observer::detachFromObserved() {
  // removeObserver edits _observed, so walk a copy.
  const std::vector<ilx::RefPtr<Property>> observed = _observed;
  for (const ilx::RefPtr<Property>& property : observed)
    property->removeObserver(this);
}

void Property::Observer::translatorChanged(Property*, Translator*) {}
void Property::Observer::stateChanged(Property*) {}

void Property::Observer::addObservedProperty(Property* property) {
  _observed.emplace_back(property);
}

void Property::Observer::removeObservedProperty(Property* property) {
  auto it = std::find(_observed.begin(), _observed.end(), ilx::RefPtr<Property>(property));
  if (it != _observed.end())
    _observed.erase(it);
}

// ---- Filter ------------------------------------------------------------------------------------

bool Property::Filter::detach() {
  // Taken in one step: of two threads detaching at once, only one removes.
  Property* property = _property.exchange(nullptr, std::memory_order_acq_rel);
  if (!property)
    return false;
  // Keep ourselves alive: the property may hold the last reference.
  ilx::RefPtr<Filter> self(this);
  property->removeFilter(this);
  return true;
}

void Property::Filter::attach(Property* property) {
  _property.store(property, std::memory_order_release);
}

// ---- Property ----------------------------------------------------------------------------------

Property::Property(std::string path, TranslatorFactory* factory, StateMap* stateMap)
    : _stateMap(stateMap), _translatorFactory(factory), _path(std::move(path)) {}

Property::~Property() {
  // Every walk holds a reference: none is in progress.
  if (const _FilterList* filters = _filters.load())
    for (const _FilterEntry& entry : filters->entries)
      if (entry.filter->attachedProperty() == this)
        entry.filter->attach(nullptr);
  delete _filters.load();
  delete _observers.load();
  for (_ObserverList* list : _retired)
    delete list;
  for (_FilterList* list : _retiredFilters)
    delete list;
}

State Property::state() const {
  std::lock_guard<Velk::SpinLock> guard(_valueLock);
  return _state;
}

int32_t Property::stateType() const {
  std::lock_guard<Velk::SpinLock> guard(_valueLock);
  return _state.type();
}

ilx::RefPtr<Translator> Property::translator() const {
  std::lock_guard<Velk::SpinLock> guard(_valueLock);
  return _translator;
}

ilx::RefPtr<StringTranslator> Property::stringTranslator() const {
  return translatorAs<StringTranslator>();
}

ilx::RefPtr<ChildListTranslator> Property::childListTranslator() const {
  return translatorAs<ChildListTranslator>();
}

StateMap* Property::stateMap() const {
  return _stateMap.get();
}

int Property::localFilterCount() const {
  return _localFilterCount.load(std::memory_order_acquire);
}
int Property::remoteFilterCount() const {
  return _remoteFilterCount.load(std::memory_order_acquire);
}

void Property::countPeerRequest() {
  _peerRequestCount.fetch_add(1, std::memory_order_acq_rel);
}
int Property::peerRequestCount() const {
  return _peerRequestCount.load(std::memory_order_acquire);
}

// One walk of a list of this property (a notification or a filter walk), counted from before the
// list is loaded until the walk is over, also when an observer or a filter throws.
class Property::_Walk {
public:
  explicit _Walk(Property* property) : _self(property), _record{property, tInnermostNotification} {
    property->_walkers.fetch_add(1);  // before the load: an edit that reads 0 frees only older lists
    tInnermostNotification = &_record;
  }
  ~_Walk() {
    tInnermostNotification = _record.outer;
    _self->_walkers.fetch_sub(1, std::memory_order_release);
  }
  _Walk(const _Walk&) = delete;
  _Walk& operator=(const _Walk&) = delete;

private:
  ilx::RefPtr<Property> _self;  // an observer or filter may drop the last outside reference
  NotificationRecord _record;
};

bool Property::passFilters(int kind, const State& state) {
  if (!translator())
    return true;
  _Walk walk(this);
  const _FilterList* snapshot = _filters.load();
  if (!snapshot)
    return true;
  for (const _FilterEntry& entry : snapshot->entries) {
    // Detached since the snapshot (by a filter, on this thread): not asked any more. The snapshot
    // keeps the filter itself alive.
    const _FilterList* current = _filters.load(std::memory_order_acquire);
    if (current != snapshot && !(current && current->contains(entry)))
      continue;
    if (!entry.filter->filter(kind, state))
      return false;
  }
  return true;
}

bool Property::_ObserverList::contains(const _ObserverEntry& entry) const {
  return std::any_of(entries.begin(), entries.end(), [&](const _ObserverEntry& listed) {
    return listed.observer == entry.observer && listed.serial == entry.serial;
  });
}

bool Property::_FilterList::contains(const _FilterEntry& entry) const {
  return std::any_of(entries.begin(), entries.end(), [&](const _FilterEntry& listed) {
    return listed.filter == entry.filter && listed.serial == entry.serial;
  });
}

template <class Call>
void Property::_forEachObserver(Call call) {
  _Walk walk(this);
  const _ObserverList* snapshot = _observers.load();
  if (!snapshot)
    return;
  for (const _ObserverEntry& entry : snapshot->entries) {
    // Removed since the snapshot (by an observer, on this thread): not called any more.
    const _ObserverList* current = _observers.load(std::memory_order_acquire);
    if (current != snapshot && !(current && current->contains(entry)))
      continue;
    call(entry.observer);
  }
}

void Property::addObserver(Observer* observer) {
  if (!observer)
    return;
  {
    std::lock_guard<std::mutex> guard(_editLock);
    const _ObserverList* current = _observers.load(std::memory_order_relaxed);
    std::vector<_ObserverEntry> entries;
    if (current) {
      for (const _ObserverEntry& entry : current->entries)
        if (entry.observer == observer)
          return;
      entries = current->entries;
    }
    entries.push_back({observer, ++_nextSerial});
    _publishObservers(std::move(entries));
  }
  observer->addObservedProperty(this);
  ilx::RefPtr<Translator> current = translator();
  if (stateType() != StateType::None && current) {
    observer->translatorChanged(this, current.get());
    observer->stateChanged(this);
  }
}

void Property::removeObserver(Observer* observer) {
  ilx::RefPtr<Property> self(this);  // the observer's list may hold the last reference
  {
    std::lock_guard<std::mutex> guard(_editLock);
    const _ObserverList* current = _observers.load(std::memory_order_relaxed);
    if (!current)
      return;
    std::vector<_ObserverEntry> entries;
    entries.reserve(current->entries.size());
    for (const _ObserverEntry& entry : current->entries)
      if (entry.observer != observer)
        entries.push_back(entry);
    if (entries.size() == current->entries.size())
      return;
    _publishObservers(std::move(entries));
  }
  observer->removeObservedProperty(this);
  _waitForOtherNotifications();
}

int Property::observerCount() {
  std::lock_guard<std::mutex> guard(_editLock);
  const _ObserverList* current = _observers.load(std::memory_order_relaxed);
  return current ? int(current->entries.size()) : 0;
}

void Property::_publishObservers(std::vector<_ObserverEntry> entries) {
  _ObserverList* next = entries.empty() ? nullptr : new _ObserverList{std::move(entries)};
  if (_ObserverList* previous = _observers.exchange(next))
    _retired.push_back(previous);
  _freeRetired();
}

void Property::_publishFilters(std::vector<_FilterEntry> entries) {
  _FilterList* next = entries.empty() ? nullptr : new _FilterList{std::move(entries)};
  if (_FilterList* previous = _filters.exchange(next))
    _retiredFilters.push_back(previous);
  _freeRetired();
}

void Property::_freeRetired() {
  // A walk that starts after the exchange before this call loads the new list; one that started
  // before has raised _walkers already.
  if ((_retired.empty() && _retiredFilters.empty()) || _walkers.load() != 0)
    return;
  for (_ObserverList* list : _retired)
    delete list;
  _retired.clear();
  for (_FilterList* list : _retiredFilters)
    delete list;
  _retiredFilters.clear();
}

void Property::_waitForOtherNotifications() const {
  int32_t own = 0;
  for (const NotificationRecord* record = tInnermostNotification; record; record = record->outer)
    own += record->property == this;
  // Notifications on other threads are short (an observer called there never waits for this
  // thread), and any that starts now loads the list without the removed observer.
  while (_walkers.load(std::memory_order_acquire) > own)
    std::this_thread::yield();
}

void Property::addFilter(Filter* filter) {
  if (!filter)
    return;
  {
    std::lock_guard<std::mutex> guard(_editLock);
    const _FilterList* current = _filters.load(std::memory_order_relaxed);
    std::vector<_FilterEntry> entries;
    if (current)
      entries = current->entries;
    entries.push_back({ilx::RefPtr<Filter>(filter), ++_nextSerial});
    _publishFilters(std::move(entries));
  }
  filter->attach(this);
  _localFilterCount.fetch_add(1, std::memory_order_acq_rel);
  _sendFilterDelta(+1);
}

void Property::removeFilter(Filter* filter) {
  ilx::RefPtr<Filter> keep(filter);
  ilx::RefPtr<Property> self(this);  // the filter may hold the last reference
  {
    std::lock_guard<std::mutex> guard(_editLock);
    const _FilterList* current = _filters.load(std::memory_order_relaxed);
    if (!current)
      return;
    std::vector<_FilterEntry> entries;
    entries.reserve(current->entries.size());
    for (const _FilterEntry& entry : current->entries)
      if (entry.filter != keep)
        entries.push_back(entry);
    if (entries.size() == current->entries.size())
      return;  // not ours: the counts of both sides stay right
    _publishFilters(std::move(entries));
  }
  if (filter->attachedProperty() == this)
    filter->attach(nullptr);
  _localFilterCount.fetch_sub(1, std::memory_order_acq_rel);
  _sendFilterDelta(-1);
  _waitForOtherNotifications();
}

void Property::_sendFilterDelta(int delta) {
  const int32_t value = delta;
  State command(StateType::FilterCountDelta, &value, sizeof value);
  if (StateMap* map = stateMap())
    map->setPropertyStateViaTranslator(this, command);
}

void Property::_assign(const State& state) {
  State previous(state);
  {
    std::lock_guard<Velk::SpinLock> guard(_valueLock);
    std::swap(_state, previous);
  }
  // The replaced state is dropped outside the lock: a large one may free its buffer.
}

void Property::patchState(int offset, const void* bytes, int size) {
  std::lock_guard<Velk::SpinLock> guard(_valueLock);
  if (offset >= 0 && size >= 0 && static_cast<int64_t>(offset) + size <= _state.size())
    std::memcpy(_state.data() + offset, bytes, static_cast<size_t>(size));
}

void Property::_sendToPeer(const State& state) {
  if (StateMap* map = stateMap())
    map->sendPropertyState(this, state);
}

bool Property::setState(const State& state, bool send) {
  const int previousType = stateType();
  if (passFilters(Filter::PlainSet, state)) {
    _assign(state);
    if (send)
      _sendToPeer(state);
    onStateAssigned(previousType);
    return true;
  }
  // Tell a peer that asked for the change which value stands.
  _sendToPeer(this->state());
  return false;
}

bool Property::setStateFromTranslator(const State& command, bool send) {
  if (command.type() == StateType::FilterCountDelta) {
    if (command.size() >= 4)
      _remoteFilterCount.fetch_add(command.read<int32_t>(0), std::memory_order_acq_rel);
    return true;
  }
  if (!passFilters(Filter::CommandSet, command)) {
    _sendToPeer(state());
    return false;
  }
  ilx::RefPtr<Translator> current = translator();
  if (!current)
    return false;
  return setState(current->translateState(state(), command), send);
}

void Property::setStateRaw(const State& state) {
  const int previousType = stateType();
  _assign(state);
  onStateAssigned(previousType);
}

void Property::onStateAssigned(int previousType) {
  const int type = stateType();
  if (type != previousType) {
    ilx::RefPtr<Translator> next;
    bool offered = false;
    {
      std::lock_guard<Velk::SpinLock> guard(_valueLock);
      if (_spareTranslator && _spareType == type) {
        next = std::move(_spareTranslator);
        _spareType = StateType::None;
        offered = true;
      }
    }
    if (!offered && _translatorFactory)
      next = _translatorFactory->createTranslator(this);
    {
      std::lock_guard<Velk::SpinLock> guard(_valueLock);
      std::swap(_translator, next);
      // The replaced translator waits in the slot for whoever offered its successor, so that it is
      // not released on the thread applying the change.
      if (offered && !_spareTranslator)
        _spareTranslator = std::move(next);
    }
    next.reset();  // otherwise it goes here, outside the lock
    notifyTranslatorChanged();
  }
  notifyStateChanged();
}

void Property::exchangeSpareTranslator(ilx::RefPtr<Translator>& translator, int32_t& type) {
  std::lock_guard<Velk::SpinLock> guard(_valueLock);
  std::swap(_spareTranslator, translator);
  std::swap(_spareType, type);
}

void Property::notifyTranslatorChanged() {
  ilx::RefPtr<Translator> current = translator();
  _forEachObserver([&](Observer* observer) { observer->translatorChanged(this, current.get()); });
}

void Property::notifyStateChanged() {
  _forEachObserver([&](Observer* observer) { observer->stateChanged(this); });
  StateMap* map = stateMap();
  if (map && map->notifiesTranslators())
    if (ilx::RefPtr<Translator> current = translator())
      current->emitStateChanged();
}
