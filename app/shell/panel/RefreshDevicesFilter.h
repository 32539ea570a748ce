#pragma once
// Asks before the controller devices are scanned again, which some controller set-ups do not survive. A confirmation
// lets exactly one following command pass.
//
// Threads: GUI thread.

#include "app/shell/panel/ConfirmationFilter.h"

class RefreshDevicesFilter : public ConfirmationFilter {
  Q_OBJECT
public:
  RefreshDevicesFilter(StateMap* map, VelkScriptRoot* root);

protected:
  bool decide(int kind, const State& change) override;
  void confirmedChange() override { _confirmed = true; }

private:
  bool _confirmed = false;
};
