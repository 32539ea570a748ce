/*
 * Asks before a quick cue reset on a deck with a named track, and returns a confirmed reset by the
 * route it came. decide records that route in _heldViaTranslator, which handOver reads.
 */
#include "app/shell/panel/ResetQuickCuesFilter.h"

#include "common/state/StateMap.h"
#include "common/state/translators/TwoStateTranslator.h"

ResetQuickCuesFilter::ResetQuickCuesFilter(int deck, StateMap* map, VelkScriptRoot* root)
    : ConfirmationFilter(deckPath(deck, "ResetQuickCues"), map, root), _deck(deck) {
  _trackName = read(deckPath(deck, "TrackName"));
}

bool ResetQuickCuesFilter::decide(int kind, const State& change) {
  // The marker test stands last because it clears the marker: changes of other kinds leave it
  // alone.
  if (text(_trackName).isEmpty() || (kind != PlainSet && kind != CommandSet) || passesMarker(change)) {
    return true;
  }
  int value = -1;
  if (kind == PlainSet) {
    if (_passNextSet) {
      _passNextSet = false;
      return true;
    }
    _heldViaTranslator = false;
    // Type and size are checked before the byte is read; a state of another shape keeps -1 and
    // passes.
    if (change.type() == StateType::ActionTrigger && change.size() == TwoStateTranslator::StateSize) {
      value = static_cast<unsigned char>(change.data()[TwoStateTranslator::StateOffset]);
    }
  } else {
    _heldViaTranslator = true;
    value = twoStateCommandValue(change);
  }
  if (value != 1) {
    return true;
  }
  return ask(translated("This action will ERASE QuickCues on this track! Do you want to proceed?"));
}

void ResetQuickCuesFilter::handOver(StateMap* map, const State& change) {
  const std::string path = deckPath(_deck, "ResetQuickCues");
  if (_heldViaTranslator) {
    // The translated state that follows the command passes too.
    _passNextSet = true;
    map->receiveSetViaTranslator(path.c_str(), change);
  } else {
    map->receiveSet(path.c_str(), change);
  }
}
