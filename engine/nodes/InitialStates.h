#pragma once
// The initial states the control nodes create their properties with, for the kinds most of them
// share: a switch, a momentary or held action, a text, a percentage and a list. Each starts at its
// default, so a reset returns it to where it began.

#include <QStringList>

#include "common/state/State.h"

namespace Velk {

/// A two-state switch, "Off"/"On" unless named otherwise.
State initialSwitch(bool on = false, const char* offText = "Off", const char* onText = "On");
/// A button that acts once per press.
State initialTrigger(const char* offText, const char* onText);
/// A button that acts while it is held down.
State initialHold(const char* offText, const char* onText);
/// A text, empty unless given.
State initialText(const char* value = "");
/// A percentage from 0 to 100, shown with two decimals.
State initialPercent(float value = 0.0f);
/// A choice among the entries, the given index selected.
State initialList(int index, const QStringList& entries);

}  // namespace Velk
