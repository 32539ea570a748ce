#pragma once
// Asks before a track is loaded onto a deck that plays, as the preference WarnDeckPlaying says.
//
// Threads: GUI thread.

#include "app/shell/panel/ConfirmationFilter.h"

class SongLoadFilter : public ConfirmationFilter {
  Q_OBJECT
public:
  SongLoadFilter(int deck, StateMap* map, VelkScriptRoot* root);

protected:
  bool decide(int kind, const State& change) override;
  void handOver(StateMap* map, const State& change) override;

private:
  const int _deck;
  Property* _doubleInstance;
  Property* _play;
  Property* _songLoaded;
  Property* _warnDeckPlaying;
};
