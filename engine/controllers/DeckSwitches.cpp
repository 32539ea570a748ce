/*
 * Fetches the two deck switch properties, registers one observer on both and turns their selected
 * entries into deck numbers. Until attach has run, both references are null and read answers decks
 * 0 and 1.
 */
#include "engine/controllers/DeckSwitches.h"

#include "common/state/translators/StringListTranslator.h"

void DeckSwitches::attach(StateMap* stateMap, Property::Observer* observer) {
  _left = stateMap->getProperty("/Engine/ControllerDevicesControl/DeckSwitchLeft");
  _right = stateMap->getProperty("/Engine/ControllerDevicesControl/DeckSwitchRight");
  _left->addObserver(observer);
  _right->addObserver(observer);
}

bool DeckSwitches::isSwitch(const Property* property) const {
  // Without the null check, a null property would count as a switch before attach.
  return property && (property == _left.get() || property == _right.get());
}

void DeckSwitches::read(int* leftDeck, int* rightDeck) const {
  const int left = selectedIndex(_left.get());
  const int right = selectedIndex(_right.get());
  *leftDeck = left >= 0 ? left : 0;
  *rightDeck = right >= 0 ? right : 1;
}

int DeckSwitches::selectedIndex(const Property* property) {
  ilx::RefPtr<StringListTranslator> list = property ? property->translatorAs<StringListTranslator>() : nullptr;
  return list ? list->index() : -1;
}
