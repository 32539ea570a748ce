#pragma once
// Asks before the quick cues of the deck's track are erased, whether the reset comes as a set or as a translator
// command.
//
// Threads: GUI thread.

#include "app/shell/panel/ConfirmationFilter.h"

class ResetQuickCuesFilter : public ConfirmationFilter {
  Q_OBJECT
public:
  ResetQuickCuesFilter(int deck, StateMap* map, VelkScriptRoot* root);

protected:
  bool decide(int kind, const State& change) override;
  void handOver(StateMap* map, const State& change) override;

private:
  const int _deck;
  Property* _trackName;
  bool _heldViaTranslator = false;
  bool _passNextSet = false;
};
