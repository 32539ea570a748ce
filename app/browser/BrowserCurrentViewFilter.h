#pragma once
// The veto on "/Engine/Browser/CurrentView", the browser's focus: a direct set to an index outside
// the five views is refused, and so is the song list while it has no rows (there is nothing to
// move through or load). Changes through the translator (the panel's own focus moves) always pass.
//
// Threads: GUI thread (the panel's state map applies changes there).

#include "common/state/Property.h"

#include <QPointer>

class VelkBrowserController;

class BrowserCurrentViewFilter : public Property::Filter {
public:
  explicit BrowserCurrentViewFilter(VelkBrowserController* controller);

  bool filter(int kind, const State& proposed) override;

private:
  // The main window may delete the browser before its item lets go of the filter.
  QPointer<VelkBrowserController> _controller;
};
