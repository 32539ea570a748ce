#pragma once
// Asks before a playing deck is unloaded, as the preference WarnDeckPlaying says; never while the deck plays a
// quick-scratch sample.
//
// Threads: GUI thread.

#include "app/shell/panel/ConfirmationFilter.h"

class UnloadSongFilter : public ConfirmationFilter {
  Q_OBJECT
public:
  UnloadSongFilter(int deck, StateMap* map, VelkScriptRoot* root);

protected:
  bool decide(int kind, const State& change) override;

private:
  const int _deck;
  Property* _play;
  Property* _songLoaded;
  Property* _quickScratch;
  Property* _warnDeckPlaying;
};
