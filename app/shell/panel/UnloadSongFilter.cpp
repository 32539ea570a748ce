/*
 * Decides whether an Unload command for a deck may pass, must be refused or needs a question, from
 * deck properties looked up once in the constructor.
 */
#include "app/shell/panel/UnloadSongFilter.h"

UnloadSongFilter::UnloadSongFilter(int deck, StateMap* map, VelkScriptRoot* root)
    : ConfirmationFilter(deckPath(deck, "Unload"), map, root), _deck(deck) {
  _play = read(deckPath(deck, "Play"));
  _songLoaded = read(deckPath(deck, "SongLoaded"));
  _quickScratch = read(deckPath(deck, "DeckPlaysQuickScratchSample"));
  _warnDeckPlaying = read("/Engine/Preferences/WarnDeckPlaying");
}

bool UnloadSongFilter::decide(int kind, const State& change) {
  if (kind != CommandSet) {
    return true;
  }
  // Tested before the marker and the command value, so neither of them gets a command past a
  // playing sample.
  if (isOn(_quickScratch)) {
    return false;
  }
  // Only the value 1 can lead to the question; a 0 passes at once.
  if (passesMarker(change) || twoStateCommandValue(change) != 1 || !isOn(_songLoaded) || !isOn(_play)) {
    return true;
  }
  return askAsPreferred(_warnDeckPlaying,
                        translated("This Deck is currently playing!  Are you sure you want to unload it?"));
}
