/*
 * Reads a property through its translator and turns missing, foreign or out-of-range values into
 * neutral results, so that nodes can act on what they get without further checks. The comma pair
 * at the end works on plain text.
 */
#include "engine/nodes/ControlValues.h"

#include "common/state/Property.h"
#include "common/state/translators/ExternalControllerTranslator.h"
#include "common/state/translators/IntegerTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"

namespace Velk {

int changeKindOf(const Property* property) {
  ilx::RefPtr<Translator> translator = property->translator();
  auto* controller = dynamic_cast<ExternalControllerTranslator*>(translator.get());
  return controller ? controller->changeKind() : 0;
}

// Needs a property, as do switchState and selectedText; integerOf and entriesOf also take null.
int selectedEntry(const Property* property) {
  ilx::RefPtr<StringListTranslator> list = property->translatorAs<StringListTranslator>();
  if (!list)
    return -1;
  const int index = list->index();
  // With 3 entries, 0 to 2 pass and an index of 3 gives -1.
  return index >= 0 && index < list->numEntries() ? index : -1;
}

QString selectedText(const Property* property) {
  if (selectedEntry(property) < 0)
    return QString();
  // selectedEntry has shown that the list exists, so the translator is used unchecked.
  return property->translatorAs<StringListTranslator>()->string();
}

bool switchState(const Property* property) {
  ilx::RefPtr<TwoStateTranslator> control = property->translatorAs<TwoStateTranslator>();
  return control && control->state();
}

int integerOf(const Property* property) {
  ilx::RefPtr<IntegerTranslator> number = property ? property->translatorAs<IntegerTranslator>() : nullptr;
  return number ? number->value() : -1;
}

QStringList entriesOf(const Property* property) {
  ilx::RefPtr<StringListTranslator> list = property ? property->translatorAs<StringListTranslator>() : nullptr;
  return list ? list->entries() : QStringList();
}

namespace {
const QChar kCommaLookAlike(0x201A);
}

// The parameter is a copy, so the caller's name stays as it was.
QString shownEntry(QString name) {
  return name.replace(QLatin1Char(','), kCommaLookAlike);
}

QString nameOfEntry(QString entry) {
  return entry.replace(kCommaLookAlike, QLatin1Char(','));
}

}  // namespace Velk
