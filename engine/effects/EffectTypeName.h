#pragma once
// The display names of the built-in effect types, by their type number. The effect slot nodes
// offer them in "Effect" and hand the chosen name to the rack, which turns it back into the type
// number it creates the effect by.
//
// Threads: any (a fixed table).

#include <QString>

namespace Velk {

/// The name of effect type 1 to 15 ("Reverb" .. "Feedback"); empty for 0 and for any other number.
QString effectTypeName(int type);

/// The type number of a display name, matched exactly (case counts); 0 for any other name.
int effectTypeNumber(const QString& name);

}  // namespace Velk
