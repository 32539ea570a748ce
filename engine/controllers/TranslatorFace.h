#pragma once
// A property's translator seen through one of its interfaces (the controller face, the time face),
// held by a counted reference for as long as the face is in use. Assignments take a face when they
// use it and never keep a bare translator pointer: a property whose state changes type replaces
// its translator, and a pointer kept from before would dangle.

#include "common/state/Property.h"
#include "common/state/RefCounted.h"
#include "common/state/Translator.h"

template <class Face>
struct TranslatorFace {
  ilx::RefPtr<Translator> translator;  // keeps face alive
  Face* face = nullptr;

  /// The property's current translator when it has the face; empty for none or a null property.
  static TranslatorFace of(const Property* property) {
    TranslatorFace result;
    if (!property)
      return result;
    result.translator = property->translator();
    result.face = dynamic_cast<Face*>(result.translator.get());
    if (!result.face)
      result.translator.reset();
    return result;
  }
  explicit operator bool() const { return face != nullptr; }
  Face* operator->() const { return face; }
};
