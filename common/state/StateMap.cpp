/*
 * Keeps one Property for each slash path and carries changes between those properties and the
 * peer. A received message is checked, finds or creates its property and ends in applyReceived; a
 * local change is judged by the local filters and leaves through sendState, sendSet or
 * sendSetViaTranslator as a frame. Look-ups split by calling thread: the real-time thread reads
 * only the index, while the others go through the map under _pathLock. Properties stay entered for
 * the life of the map, so the raw pointers handed out hold as long as it does.
 */
#include "common/state/StateMap.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTextStream>
#include <cstring>

#include "common/state/Translator.h"
#include "common/state/TranslatorFactory.h"

namespace {

const char* const kReceiveStateSignature =
    "virtual void __thiscall StateMap::receiveState(const char *,const class State &)";
const char* const kReceiveSetSignature =
    "virtual void __thiscall StateMap::receiveSet(const char *,const class State &)";
const char* const kReceiveSetViaTranslatorSignature =
    "virtual void __thiscall StateMap::receiveSetViaTranslator(const char *,const class State &)";

// A received state is stored only when its type and bytes are what its translator can read and its
// numbers are finite; anything else keeps the old value.
bool acceptReceived(const char* signature, const char* path, const State& state) {
  QString reason;
  if (TranslatorFactory::validateState(state, &reason)) {
    if (TranslatorFactory::hasFiniteNumbers(state))
      return true;
    // hasFiniteNumbers gives only a yes or no, so the text for the warning is made here.
    reason = QStringLiteral("a number that is not finite (type %1)").arg(state.type());
  }
  qWarning("%s Refused state for %s: %s", signature, path, qPrintable(reason));
  return false;
}

}  // namespace

StateMap::StateMap(TranslatorFactory* factory, PipeWriterInterface* writer)
    : StateChannel(writer),
      _translatorFactory(factory),
      // No factory, so no translator is ever made for it; no map, so nothing it does is sent.
      _refusedProperty(new Property(std::string(), nullptr, nullptr)) {}

// Defined here because the header only forward-declares TranslatorFactory, and releasing the
// reference to it needs the full type.
StateMap::~StateMap() = default;

Property* StateMap::getProperty(const char* path) {
  if (!path)
    path = "";
  // The real-time thread does not pay for a std::string of the path.
  if (_isLockFreeThread())
    return _realTimeLookup(path, std::strlen(path));
  // The explicit std::string selects the other overload; passing path itself would call this
  // method again without end.
  return getProperty(std::string(path));
}

Property* StateMap::getProperty(const std::string& path) {
  if (_isLockFreeThread())
    return _realTimeLookup(path.data(), path.size());
  Property* created = nullptr;
  {
    // Search and insertion share one lock, so two threads asking for the same new path get the
    // same property, and only the one that created it goes on to write the request.
    std::lock_guard<std::mutex> guard(_pathLock);
    auto it = _paths.find(path);
    if (it != _paths.end())
      return it->second.get();
    created = new Property(path, _translatorFactory.get(), this);
    _paths.emplace(path, created);
    _index.insert(path, created);
  }
  // Outside the lock: a request may be answered synchronously by a local pipe writer.
  writeRequest(path.c_str());
  return created;
}

bool StateMap::_isLockFreeThread() const {
  const std::thread::id self = std::this_thread::get_id();
  // Until setRealTimeThread has run, the stored id is the default one, which equals no running
  // thread, so every caller takes the locking route.
  return self == realTimeThread() && self != ownerThread();
}

Property* StateMap::_realTimeLookup(const char* path, size_t length) {
  if (Property* found = _index.find(path, length))
    return found;
  _refusedLookups.record(path, length);
  return _refusedProperty.get();
}

bool StateMap::hasProperty(const char* path) const {
  if (!path)
    path = "";
  // Tested here although findProperty tests it too, because calling findProperty builds a
  // std::string first.
  if (_isLockFreeThread())
    return _index.find(path, std::strlen(path)) != nullptr;
  return findProperty(path) != nullptr;
}

Property* StateMap::findProperty(const std::string& path) const {
  if (_isLockFreeThread())
    return _index.find(path.data(), path.size());
  std::lock_guard<std::mutex> guard(_pathLock);
  auto it = _paths.find(path);
  return it == _paths.end() ? nullptr : it->second.get();
}

// Returns a copy, so the caller can walk it without the lock; paths created afterwards are not in
// it.
std::vector<std::string> StateMap::paths() const {
  std::lock_guard<std::mutex> guard(_pathLock);
  std::vector<std::string> result;
  result.reserve(_paths.size());
  for (const auto& entry : _paths)
    result.push_back(entry.first);
  return result;
}

// ---- receive side --------------------------------------------------------------------------------

void StateMap::receiveState(const char* path, const State& state) {
  if (!acceptReceived(kReceiveStateSignature, path, state))
    return;
  // A path not seen before is created here, which also writes a request for it to the peer.
  Property* property = getProperty(path);
  // A first value that comes from the peer shows that the peer knows the property. Counting it
  // lets setPropertyStateViaTranslator skip sending the base state later. The test must come
  // before applyReceived, which may give the property a type.
  if (property->stateType() == StateType::None)
    property->countPeerRequest();
  applyReceived(property, ChangeKind::State, state);
}

void StateMap::receiveSet(const char* path, const State& state) {
  if (!acceptReceived(kReceiveSetSignature, path, state))
    return;
  applyReceived(getProperty(path), ChangeKind::Set, state);
}

void StateMap::receiveSetViaTranslator(const char* path, const State& command) {
  // The delta is let in by type and exact size, apart from the command types: with 4 bytes it
  // passes at once, with 3 it depends on isCommand.
  const bool isDelta = command.type() == StateType::FilterCountDelta && command.size() == 4;
  if (!isDelta && !StateType::isCommand(command.type())) {
    qWarning("%s Refused command for %s: type %d size %d", kReceiveSetViaTranslatorSignature, path, command.type(),
             command.size());
    return;
  }
  applyReceived(getProperty(path), ChangeKind::SetViaTranslator, command);
}

void StateMap::applyReceived(Property* property, ChangeKind kind, const State& state) {
  switch (kind) {
    case ChangeKind::State:
      // A state message carries an outcome, such as the peer's answer to a set, so it is stored
      // without asking the filters again.
      property->setStateRaw(state);
      return;
    case ChangeKind::Set:
      property->setState(state, property->hasLocalFilters());
      return;
    case ChangeKind::SetViaTranslator:
      property->setStateFromTranslator(state, property->hasLocalFilters());
      return;
  }
}

void StateMap::getState(const char* path, State& out) {
  // An absent path is created and requested back from the peer. Between two such maps this ends
  // after one round, because getProperty enters a path before it writes the request.
  Property* property = getProperty(path);
  property->countPeerRequest();
  out = property->state();
}

// ---- local changes -------------------------------------------------------------------------------

void StateMap::setPropertyState(Property* property, const State& state) {
  const bool local = property->hasLocalFilters();
  const bool remote = property->hasRemoteFilters();
  const bool peerDecides = remote && peerFiltersActive();
  if (local) {
    // A refusal ends the change completely: nothing is stored and the peer hears nothing.
    if (!property->passFilters(Property::Filter::PlainSet, state))
      return;
    property->setStateRaw(state);
  } else if (!peerDecides) {
    // No filters at all, or the peer's filters are switched off: nobody would answer a request,
    // so the change applies here.
    property->setStateRaw(state);
  }
  if (peerDecides)
    sendSet(property->path(), state);
  else
    sendState(property->path(), state);
}

void StateMap::setPropertyStateViaTranslator(Property* property, const State& command) {
  // A filter-count delta is only passed on to the peer; it skips the local filters and leaves the
  // local state as it is.
  if (command.type() == StateType::FilterCountDelta) {
    sendSetViaTranslator(property->path(), command);
    return;
  }
  if (property->hasLocalFilters() && !property->passFilters(Property::Filter::CommandSet, command))
    return;
  // Read once before anything is sent, so that the state given to the peer and the one translated
  // below are the same.
  const State current = property->state();
  if (property->peerRequestCount() == 0) {
    // The peer has never seen this property: give it the state the command applies to.
    sendState(property->path(), current);
    // From now on commands go out alone, without the state in front of them.
    property->countPeerRequest();
  }
  // Must follow the state sent above, since the peer applies the command to the state it holds.
  sendSetViaTranslator(property->path(), command);
  if (peerFiltersActive() && property->hasRemoteFilters())
    return;  // the peer decides; its answer comes back as a state
  // Without a translator the command has still been sent, but the local state does not change.
  if (ilx::RefPtr<Translator> translator = property->translator())
    property->setStateRaw(translator->translateState(current, command));
}

void StateMap::sendPropertyState(Property* property, const State& state) {
  sendState(property->path(), state);
}

// These three virtual methods are the way out for both setters, so a subclass can redirect local
// changes here. The request written by getProperty does not pass through them.
void StateMap::sendState(const std::string& path, const State& state) {
  writeState(path.c_str(), state);
}
void StateMap::sendSet(const std::string& path, const State& state) {
  writeSet(path.c_str(), state);
}
void StateMap::sendSetViaTranslator(const std::string& path, const State& command) {
  writeSetViaTranslator(path.c_str(), command);
}

// ---- stored state ----------------------------------------------------------------------------------

Property* StateMap::createProperty(const std::string& path, const State& initial, bool force) {
  Property* property = getProperty(path);
  if (property == _refusedProperty.get())
    return property;  // an unknown path on the real-time thread: nothing is stored or sent
  // The order of the tests matters: restoreState changes the property, so it runs only when the
  // call is not forced and a reader is registered. If it returns false, initial is applied, also
  // to a property that existed before this call.
  if (force || !deSerializer() || !restoreState(path)) {
    property->setState(initial, true);
  } else if (!initial.isNone() && property->stateType() != initial.type()) {
    // The creator reads the property through the translator of the initial state's type; a stored
    // value of another type (an older program, a damaged file) would stop it.
    qWarning("StateMap::createProperty: the stored state of %s has type %d, not %d; the initial state is used",
             path.c_str(), property->stateType(), initial.type());
    property->setState(initial, true);
  }
  return property;
}

bool StateMap::restoreState(const std::string& path) {
  // The reference keeps the reader alive if setDeSerializer replaces it while restoreProperty is
  // running.
  ilx::RefPtr<StateDeSerializer> deserializer(deSerializer());
  return deserializer ? deserializer->restoreProperty(path) : false;
}

void StateMap::setDeSerializer(StateDeSerializer* deserializer) {
  ilx::RefPtr<StateDeSerializer> previous(deserializer);
  {
    std::lock_guard<std::mutex> guard(_deserializerLock);
    // After the swap previous holds the old reader. Releasing it inside this block could run its
    // destructor, which asks for the registration and would block on the same mutex. A null
    // argument just clears the registration.
    std::swap(_deserializer, previous);
  }
  // The previous reader is released outside the lock: its destructor looks at the registration.
}

StateDeSerializer* StateMap::deSerializer() const {
  std::lock_guard<std::mutex> guard(_deserializerLock);
  return _deserializer.get();
}

// ---- notifications and threads ---------------------------------------------------------------------

void StateMap::notifyAllProperties() {
  // References are collected under the lock and notified after it is released, because an observer
  // may look up or create a property and the mutex is not recursive. Properties created during the
  // round are not notified by it.
  std::vector<ilx::RefPtr<Property>> all;
  {
    std::lock_guard<std::mutex> guard(_pathLock);
    all.reserve(_paths.size());
    for (const auto& entry : _paths)
      all.push_back(entry.second);
  }
  for (const ilx::RefPtr<Property>& property : all)
    property->notifyStateChanged();
}

void StateMap::flushDeferredNotifications() {
  std::vector<ilx::RefPtr<Property>> taken;
  {
    std::lock_guard<std::mutex> guard(_deferredLock);
    taken.swap(_deferred);
  }
  for (const ilx::RefPtr<Property>& property : taken)
    property->notifyStateChanged();
}

void StateMap::registerOwnerThread() {
  const std::thread::id self = std::this_thread::get_id();
  _ownerThread.store(self, std::memory_order_release);
  // A thread that registers again becomes the owner once more but uses no second slot.
  if (isDirectThread())
    return;
  const int slot = _directThreadCount.load(std::memory_order_acquire);
  // Slots 0 to 7 can be filled and are not given back. A ninth thread arrives with slot 8 and gets
  // the warning: it is already recorded as owner, but isDirectThread stays false for it.
  if (slot >= kMaxDirectThreads) {
    qWarning("void __thiscall StateMap::registerOwnerThread(void) Too many direct threads");
    return;
  }
  // The id is stored before the count is raised, so a reader that sees the new count in
  // isDirectThread also sees the id in that slot.
  _directThreads[slot].store(self, std::memory_order_release);
  _directThreadCount.store(slot + 1, std::memory_order_release);
}

void StateMap::setRealTimeThread() {
  // One id is kept, so a call from another thread replaces it and moves the lock-free look-up,
  // with its refusal of absent paths, to that thread.
  _realTimeThread.store(std::this_thread::get_id(), std::memory_order_release);
}

bool StateMap::isDirectThread() const {
  const std::thread::id self = std::this_thread::get_id();
  const int count = _directThreadCount.load(std::memory_order_acquire);
  for (int i = 0; i < count; ++i)
    if (_directThreads[i].load(std::memory_order_acquire) == self)
      return true;
  return false;
}

// ---- statistics --------------------------------------------------------------------------------------

void StateMap::writeStatistics() {
  // If the setting is absent the folder is empty, which QDir takes as the current directory.
  const QString folder = QSettings("Corvane", "Velk").value("ApplicationPath").toString();
  writeStatisticsTo(QDir(folder).filePath("StateMapStatistics.txt"));
}

bool StateMap::writeStatisticsTo(const QString& fileName) const {
  QFile file(fileName);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return false;
  QTextStream out(&file);
  out.setCodec("UTF-8");
  out << "Properties without a translor:\n\n";
  // Held until the report is finished, so look-ups on other threads wait meanwhile, and
  // translator() must not look up a path in this map.
  std::lock_guard<std::mutex> guard(_pathLock);
  for (const auto& entry : _paths)
    if (!entry.second->translator())
      out << QString("\t%1\n").arg(QString::fromStdString(entry.first));
  out << "Properties without a translor END";
  // The stream buffers its text, so a failed write may show in file.error() only after the flush.
  out.flush();
  return file.error() == QFileDevice::NoError;
}
