/*
 * Decides whether a new TrackName for a deck needs a question first. The properties are looked up
 * once in the constructor and consulted in decide, where a single failed condition lets the change
 * through unasked.
 */
#include "app/shell/panel/SongLoadFilter.h"

#include "common/state/StateMap.h"
#include "common/state/translators/StringTranslator.h"

SongLoadFilter::SongLoadFilter(int deck, StateMap* map, VelkScriptRoot* root)
    : ConfirmationFilter(deckPath(deck, "TrackName"), map, root), _deck(deck) {
  _doubleInstance = read(deckPath(deck, "DoubleInstance"));
  _play = read(deckPath(deck, "Play"));
  _songLoaded = read(deckPath(deck, "SongLoaded"));
  _warnDeckPlaying = read("/Engine/Preferences/WarnDeckPlaying");
}

bool SongLoadFilter::decide(int kind, const State& change) {
  if (kind != PlainSet) {
    return true;
  }
  // Unloading by an empty name never asks.
  if (passesMarker(change) || StringTranslator::stringOf(change).isEmpty() || !isOn(_songLoaded) ||
      isOn(_doubleInstance) || !isOn(_play)) {
    return true;
  }
  return askAsPreferred(_warnDeckPlaying,
                        translated("This Deck is currently playing!  Are you sure you want to load to this deck?"));
}

void SongLoadFilter::handOver(StateMap* map, const State& change) {
  // Only a PlainSet can lead to the question, so the change goes on as a set of the same path the
  // constructor gave to the base class.
  map->receiveSet(deckPath(_deck, "TrackName").c_str(), change);
}
