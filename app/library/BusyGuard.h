#pragma once
// Holds the browser's busy counter ("/Engine/Browser/Busy") up by one for its lifetime, so the skin
// shows that the browser works while any job that holds a guard runs. The count is changed by
// relative steps of the property's integer translator, so guards on any number of threads add up
// without a lock. A guard made before the property's state arrived (no integer translator yet)
// counts nothing, also when it is dropped.
//
// Threads: a guard may be made and dropped on any thread. The panel changes its properties only on
// the thread of their translators (the GUI thread), so a step made elsewhere is posted there as a
// queued call; the steps of one thread arrive in order. Made on that thread, a guard steps at once.

#include "common/state/Property.h"
#include "common/state/RefCounted.h"

class IntegerTranslator;

class BusyGuard {
public:
  explicit BusyGuard(Property* busy);
  ~BusyGuard();
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;

private:
  /// Steps the count by delta on the translator's thread; the references go with the step, so the
  /// last of them is let go there.
  static void _step(ilx::RefPtr<Property> busy, ilx::RefPtr<IntegerTranslator> translator, int delta);

  // Both null when the guard counts nothing. Used by the guard's own thread only.
  ilx::RefPtr<Property> _busy;
  ilx::RefPtr<IntegerTranslator> _translator;
};
