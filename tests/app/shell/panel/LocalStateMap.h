#pragma once
// A state map without a peer: local changes apply at once and nothing is sent, so the GUI-side
// classes can be tested on their own.

#include "common/state/StateMap.h"
#include "common/state/TranslatorFactory.h"
#include "common/state/translators/StringTranslator.h"

class LocalStateMap {
public:
  // As the panel's own map: the translators signal each change, so QML bindings follow it.
  LocalStateMap() { _map->setNotifiesTranslators(true); }
  StateMap* map() { return _map.get(); }
  Property* property(const char* path) { return _map->getProperty(path); }
  /// Gives the property a text state.
  Property* text(const char* path, const QString& value) {
    Property* target = property(path);
    target->setStateRaw(StringTranslator::createInitialState(value.toUtf8()));
    return target;
  }

private:
  ilx::RefPtr<StateMap> _map{new StateMap(new TranslatorFactory, nullptr)};
};
