/*
 * Holds back a command that switches quit on and asks first; value 0 and changes that are no
 * two-state command pass.
 */
#include "app/shell/panel/QuitFilter.h"

QuitFilter::QuitFilter(StateMap* map, VelkScriptRoot* root) : ConfirmationFilter("/Engine/Quit", map, root) {
  // The _confirmed flag, set just before the hand-over, does the marker's work here.
  _usesMarker = false;
}

bool QuitFilter::decide(int kind, const State& change) {
  const int value = twoStateCommandValue(change);
  if (kind != CommandSet || value < 0 || _confirmed || value == 0) {
    return true;
  }
  return ask(translated("Do you really want to QUIT Velk?"));
}
