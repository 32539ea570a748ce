/*
 * Puts a question before a command that switches the rescan on. Yes sets a one-shot flag through
 * confirmedChange, and the command handed over next passes on it.
 */
#include "app/shell/panel/RefreshDevicesFilter.h"

RefreshDevicesFilter::RefreshDevicesFilter(StateMap* map, VelkScriptRoot* root)
    : ConfirmationFilter("/Engine/ControllerDevicesControl/RefreshControllerDevices", map, root) {
  _usesMarker = false;
}

bool RefreshDevicesFilter::decide(int kind, const State& change) {
  const int value = twoStateCommandValue(change);
  if (kind != CommandSet || value < 0) {
    return true;
  }
  if (_confirmed) {
    // Cleared on use, so that a later rescan asks again.
    _confirmed = false;
    return true;
  }
  if (value == 0) {
    return true;
  }
  return ask(translated("This action can lead to crashes for certain controller setups.") + "\n" +
             translated("Please make sure you have tested this with your hardware setup before trying in front of "
                        "the audience.") +
             "\n" + translated("Do you want to proceed?"));
}
