/*
 * Asks before a tempo reset only when the deck has a named track with anchors; value 0 and other
 * kinds of change pass.
 */
#include "app/shell/panel/ResetTempoFilter.h"

#include "common/state/Translator.h"

ResetTempoFilter::ResetTempoFilter(int deck, StateMap* map, VelkScriptRoot* root)
    : ConfirmationFilter(deckPath(deck, "ResetTempo"), map, root), _deck(deck) {
  _trackName = read(deckPath(deck, "TrackName"));
  _trackHasAnchors = read(deckPath(deck, "TrackHasAnchors"));
}

bool ResetTempoFilter::decide(int kind, const State& change) {
  // Without a translator the anchor property is not consulted, and the reset passes unasked.
  if (!_trackHasAnchors || !_trackHasAnchors->translator()) {
    return true;
  }
  if (kind != CommandSet || text(_trackName).isEmpty() || !isOn(_trackHasAnchors)) {
    return true;
  }
  // Reached only for commands on a track with anchors, so other changes do not use up the marker.
  if (passesMarker(change) || twoStateCommandValue(change) != 1) {
    return true;
  }
  return ask(
      translated("Reseting the tempo will ERASE ALL Tempo Anchors in this track! After doing so, entering a "
                 "tempo manually will be possible. Do you want to proceed?"));
}
