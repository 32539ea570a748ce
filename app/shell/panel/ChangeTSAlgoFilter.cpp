/*
 * Gates set commands on the time-stretch mode. The constructor looks up the preference and each
 * deck's state properties once, and decide reads their current values for every command.
 */
#include "app/shell/panel/ChangeTSAlgoFilter.h"

#include <string>

ChangeTSAlgoFilter::ChangeTSAlgoFilter(StateMap* map, VelkScriptRoot* root)
    : ConfirmationFilter("/Engine/Master/TimeStretchMode", map, root) {
  _warnDeckPlaying = read("/Engine/Preferences/WarnDeckPlaying");
  for (int deck = 0; deck < 4; ++deck) {
    // Decks count from 0 here but from 1 in the paths: deck 0 reads /Engine/Deck1/Deck/Play.
    const std::string prefix = "/Engine/Deck" + std::to_string(deck + 1) + "/Deck/";
    _play[deck] = read(prefix + "Play");
    _externalControl[deck] = read(prefix + "ExternalControl");
    _songLoaded[deck] = read(prefix + "SongLoaded");
  }
}

bool ChangeTSAlgoFilter::decide(int kind, const State& change) {
  // The marker is tested before the decks, so a change the user has just confirmed is not asked
  // about again while the deck still plays.
  if (kind != CommandSet || passesMarker(change)) {
    return true;
  }
  bool busy = false;
  for (int deck = 0; deck < 4 && !busy; ++deck) {
    busy = isOn(_songLoaded[deck]) && (isOn(_play[deck]) || isOn(_externalControl[deck]));
  }
  if (!busy) {
    return true;
  }
  return askAsPreferred(
      _warnDeckPlaying,
      translated("A Deck is currently playing!  Changing the timestretch mode will stop the playback.  "
                 "Do you want to proceed?"));
}
