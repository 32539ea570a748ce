#pragma once
// Waits, on behalf of an assignment translator, for the property at the assignment's path to get
// its first state: the target of an assignment is often created (and requested from the peer)
// before its value arrives, and only then is its translator, and with it the editor's menus,
// known. When it arrives the helper calls the translator's targetTranslatorChanged once.
//
// Threads: created, retargeted and notified on the thread that owns the state tree, like every
// observer of a property.

#include "common/state/Property.h"
#include "common/state/RefCounted.h"

class AssignmentTranslator;

class AssignmentTranslatorHelper final : public Property::Observer, public virtual ilx::refcounted {
public:
  /// Observes target (waiting) for translator.
  AssignmentTranslatorHelper(AssignmentTranslator* translator, Property* target);

  /// Tells the translator once the waited-for target has a state of a known type.
  void translatorChanged(Property* property, Translator* translator) override;
  /// Waits for another target (or keeps waiting for the same one).
  void watch(AssignmentTranslator* translator, Property* target);
  /// Stops observing a target that has arrived; does nothing while still waiting.
  void stopWatching();
  bool waiting() const { return _waiting; }

private:
  ilx::WeakPtr<AssignmentTranslator> _translator;
  ilx::WeakPtr<Property> _target;
  bool _waiting = true;
  bool _observing = false;  // registered with _target
};
