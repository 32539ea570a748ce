#include "engine/nodes/ControlValues.h"

#include "common/state/Property.h"
#include "common/state/translators/ExternalControllerTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"

namespace Velk {

int changeKindOf(const Property* property) {
  ilx::RefPtr<Translator> translator = property->translator();
  auto* controller = dynamic_cast<ExternalControllerTranslator*>(translator.get());
  return controller ? controller->changeKind() : 0;
}

int selectedEntry(const Property* property) {
  ilx::RefPtr<StringListTranslator> list = property->translatorAs<StringListTranslator>();
  if (!list)
    return -1;
  const int index = list->index();
  return index >= 0 && index < list->numEntries() ? index : -1;
}

QString selectedText(const Property* property) {
  if (selectedEntry(property) < 0)
    return QString();
  return property->translatorAs<StringListTranslator>()->string();
}

bool switchState(const Property* property) {
  ilx::RefPtr<TwoStateTranslator> control = property->translatorAs<TwoStateTranslator>();
  return control && control->state();
}

}  // namespace Velk
