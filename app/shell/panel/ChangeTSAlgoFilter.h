#pragma once
// Asks before the time-stretch mode changes while a deck with a track plays (or runs under external control), as the
// preference WarnDeckPlaying says.
//
// Threads: GUI thread.

#include "app/shell/panel/ConfirmationFilter.h"

class ChangeTSAlgoFilter : public ConfirmationFilter {
  Q_OBJECT
public:
  ChangeTSAlgoFilter(StateMap* map, VelkScriptRoot* root);

protected:
  bool decide(int kind, const State& change) override;

private:
  Property* _warnDeckPlaying;
  Property* _play[4];
  Property* _externalControl[4];
  Property* _songLoaded[4];
};
