#pragma once
// Asks before a reset of the tempo erases the tempo anchors of the deck's track.
//
// Threads: GUI thread.

#include "app/shell/panel/ConfirmationFilter.h"

class ResetTempoFilter : public ConfirmationFilter {
  Q_OBJECT
public:
  ResetTempoFilter(int deck, StateMap* map, VelkScriptRoot* root);

protected:
  bool decide(int kind, const State& change) override;

private:
  const int _deck;
  Property* _trackName;
  Property* _trackHasAnchors;
};
