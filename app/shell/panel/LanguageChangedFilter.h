#pragma once
// Tells the user that a new language needs a restart; the change applies when the notice is closed with its button.
//
// Threads: GUI thread.

#include "app/shell/panel/ConfirmationFilter.h"

class LanguageChangedFilter : public ConfirmationFilter {
  Q_OBJECT
public:
  LanguageChangedFilter(StateMap* map, VelkScriptRoot* root);

protected:
  bool decide(int kind, const State& change) override;
};
