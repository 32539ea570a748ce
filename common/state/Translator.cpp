/*
 * Default behaviour behind every translator: a change is passed to the state map of the property,
 * looked up anew on each call, and a read returns a copy of the property's state. The property is
 * held only weakly, so a change without one is dropped, while a read without one stops the
 * process.
 */
#include "common/state/Translator.h"

#include <QCoreApplication>
#include <cstdlib>

#include "common/state/StateMap.h"

void Velk::fatalWarning(const char* text) {
  qFatal("%s", QCoreApplication::translate("FatalWarning", text).toUtf8().constData());
  std::abort();  // qFatal does not return; this tells the compiler so
}

Translator::Translator(Property* property) : QObject(nullptr), _property(property) {}

Translator::~Translator() = default;

State Translator::translateState(State current, const State&) {
  return current;
}

void Translator::setPropertyState(const State& state) {
  // A translator may outlive its property or map; a change then has nowhere to go.
  Property* target = property();
  StateMap* map = target ? target->stateMap() : nullptr;
  if (map)
    map->setPropertyState(target, state);
}

void Translator::sendCommand(const State& command) {
  Property* target = property();
  StateMap* map = target ? target->stateMap() : nullptr;
  if (map)
    map->setPropertyStateViaTranslator(target, command);
}

// Refusing to merge keeps each queued command unless a subclass knows that the later one replaces
// it.
bool Translator::canMergeCommands(const State&, const State&) {
  return false;
}

QString Translator::string() {
  return QString();
}

void Translator::stateLoaded() {}

void Translator::emitStateChanged() {
  emit stateChanged();
}

State Translator::propertyState() const {
  // The strong reference keeps the property from going away between the null test and the read of
  // its state.
  ilx::RefPtr<Property> target(_property.get());
  if (!target)
    Velk::fatalWarning("Translator::propertyState() TRANSLATOR WITHOUT PROPERTY!!!");
  return target->state();
}

bool Translator::checkState(const State& state, int type) {
  if (state.type() != type)
    Velk::fatalWarning("Translator::checkState(): Wrong type");
  return true;
}

QString Translator::toString() {
  // Reading through propertyState means that asking for this text without a property stops the
  // process too.
  const State state = propertyState();
  return QString("State:\n\tType: %1\n\tSize: %2").arg(state.type()).arg(state.size());
}

QString Translator::valueOf() {
  return toString();
}
