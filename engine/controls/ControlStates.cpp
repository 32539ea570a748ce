/*
 * Reads and writes control properties through the translator interface each one carries, so that
 * callers need not look up translators themselves. The functions that take a property accept null:
 * setters then do nothing, and getters return 0, false or an empty string, as they also do when
 * the translator lacks the needed interface. A counted reference keeps the translator alive while
 * it is used.
 */
#include "engine/controls/ControlStates.h"

#include "common/state/Property.h"
#include "common/state/StateMap.h"
#include "common/state/Translator.h"
#include "common/state/translators/ExternalControllerTranslator.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/StringTranslator.h"
#include "common/state/translators/TimeTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"

namespace Velk {

namespace {
template <class Call>
void withController(const Property* property, Call call) {
  // Held until call returns, because a property replaces its translator when its state changes
  // type.
  ilx::RefPtr<Translator> translator = property ? property->translator() : nullptr;
  if (auto* controller = dynamic_cast<ExternalControllerTranslator*>(translator.get()))
    call(*controller);
}
}  // namespace

void setSwitch(Property* property, bool on) {
  if (ilx::RefPtr<TwoStateTranslator> control = property ? property->translatorAs<TwoStateTranslator>() : nullptr)
    control->setState(on);
}

// A result of 0 can also mean that the property has no controller face.
float controllerValue(const Property* property) {
  float value = 0.0f;
  withController(property, [&](ExternalControllerTranslator& c) { value = c.value(); });
  return value;
}

void setControllerValue(Property* property, float value) {
  withController(property, [&](ExternalControllerTranslator& c) { c.setValue(value, 0, 0); });
}

float unnormalizedValue(const Property* property) {
  float value = 0.0f;
  withController(property, [&](ExternalControllerTranslator& c) { value = c.unnormalizedValue(); });
  return value;
}

// Needs a NormalizedFloatTranslator, while unnormalizedValue reads through the controller face.
void setUnnormalized(Property* property, float value) {
  if (ilx::RefPtr<NormalizedFloatTranslator> number =
          property ? property->translatorAs<NormalizedFloatTranslator>() : nullptr)
    number->setUnnormalized(value);
}

void setEditable(Property* property, bool on) {
  withController(property, [&](ExternalControllerTranslator& c) {
    // Compared first, so that repeating the current state does not call the setter.
    if (c.editable() != on)
      c.setEditable(on);
  });
}

bool isEditable(const Property* property) {
  bool editable = false;
  withController(property, [&](ExternalControllerTranslator& c) { editable = c.editable(); });
  return editable;
}

void setFlashing(Property* property, bool on) {
  // Time displays flash through their own translator, the others through the controller face.
  if (ilx::RefPtr<TimeTranslator> time = property ? property->translatorAs<TimeTranslator>() : nullptr) {
    if (time->flashing() != on)
      time->setFlashing(on);
    // Returns even when nothing changed, so a time display never falls through to the controller
    // face.
    return;
  }
  withController(property, [&](ExternalControllerTranslator& c) {
    if (c.flashing() != on)
      c.setFlashing(on);
  });
}

// Asks the time translator first, in the same order as setFlashing, so that both use the same
// flag.
bool isFlashing(const Property* property) {
  if (ilx::RefPtr<TimeTranslator> time = property ? property->translatorAs<TimeTranslator>() : nullptr)
    return time->flashing();
  bool flashing = false;
  withController(property, [&](ExternalControllerTranslator& c) { flashing = c.flashing(); });
  return flashing;
}

// Works with whatever translator the property has, whereas setText writes only through a
// StringTranslator.
QString textOf(const Property* property) {
  ilx::RefPtr<Translator> translator = property ? property->translator() : nullptr;
  return translator ? translator->string() : QString();
}

void setText(Property* property, const QString& text) {
  if (ilx::RefPtr<StringTranslator> string = property ? property->translatorAs<StringTranslator>() : nullptr)
    string->setString(text);
}

void setSelectedEntry(Property* property, int index) {
  if (ilx::RefPtr<StringListTranslator> list = property ? property->translatorAs<StringListTranslator>() : nullptr)
    list->setIndex(index);
}

// Returns the property so that the caller can remove the observer later; nothing here ends the
// observation. With a null state map the result is null and the observer is not registered.
Property* observeState(StateMap* stateMap, const std::string& path, Property::Observer* observer) {
  Property* property = stateMap ? stateMap->getProperty(path) : nullptr;
  if (property)
    property->addObserver(observer);
  return property;
}

}  // namespace Velk
