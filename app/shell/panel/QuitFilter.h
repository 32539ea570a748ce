#pragma once
// Asks before the panel quits. Once the user has said Yes, every later quit passes.
//
// Threads: GUI thread.

#include "app/shell/panel/ConfirmationFilter.h"

class QuitFilter : public ConfirmationFilter {
  Q_OBJECT
public:
  QuitFilter(StateMap* map, VelkScriptRoot* root);

protected:
  bool decide(int kind, const State& change) override;
  void confirmedChange() override { _confirmed = true; }

private:
  bool _confirmed = false;
};
