#pragma once
// The one place where a State type code is bound to a translator class: creates the translator of
// a property from its state's type, checks received and stored states against the layout their
// class reads, and prepares states restored from a state file.

#include <QString>

#include "common/state/RefCounted.h"
#include "common/state/State.h"

class Property;
class Translator;

class TranslatorFactory : public virtual ilx::refcounted {
public:
  TranslatorFactory() = default;

  /// A new translator for the type of the property's current state; null for a type without one.
  Translator* createTranslator(Property* property);
  /// A new translator for the property for states of the given type, which its state need not have
  /// yet (made ahead for the audio thread); null for a type without one. Virtual so that a process
  /// or a test can bind a type to a class of its own.
  virtual Translator* createTranslatorOfType(Property* property, int32_t type);
  /// Clears, in place, the bookkeeping fields of a state just decoded from a state file.
  static void prepareLoadedState(State& state);
  /// Whether every number a continuous control's state holds is finite (true for other types). A
  /// state from the peer must be; one from a file is limited once loaded (stateLoaded).
  static bool hasFiniteNumbers(const State& state);
  /// Whether the state is a value of a known type whose bytes its translator can read safely;
  /// reason says why not.
  static bool validateState(const State& state, QString* reason = nullptr);
};
