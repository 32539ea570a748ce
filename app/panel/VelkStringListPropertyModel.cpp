/*
 * Refills the list model from the changed property's string-list translator; without a property or
 * such a translator the strings stay.
 */
#include "app/panel/VelkStringListPropertyModel.h"

#include "common/state/translators/StringListTranslator.h"

void VelkStringListPropertyModel::stateChanged(Property* changed) {
  Property* property = changedFollowedProperty(changed);
  ilx::RefPtr<StringListTranslator> list = property ? property->translatorAs<StringListTranslator>() : nullptr;
  if (list)
    setStringList(list->entries());
}
