#pragma once
// Writing and reading the controller-facing states the deck nodes keep in step: a switch, a
// controller value, a text, a list index, the editable and flashing flags. Each call does nothing
// when the property is missing or of another kind, so a node never touches a state its peer has not
// created yet.
//
// Threads: the thread that changes the state (the engine thread, or the audio thread for the
// real-time states; the state map queues what must cross).

#include <QString>
#include <string>

#include "common/state/Property.h"

class StateMap;

namespace Velk {

/// Sets a two-state (or action) property on or off through its translator.
void setSwitch(Property* property, bool on);
/// The controller value (0..1, two-state 0 or 1); 0 when it has none.
float controllerValue(const Property* property);
/// Sets the controller value.
void setControllerValue(Property* property, float value);
/// The value in the property's own units (normalized floats); 0 when it has none.
float unnormalizedValue(const Property* property);
/// Sets a normalized float in its own units.
void setUnnormalized(Property* property, float value);
void setEditable(Property* property, bool on);
bool isEditable(const Property* property);
void setFlashing(Property* property, bool on);
bool isFlashing(const Property* property);
/// The text of a string property (or the selected entry of a list).
QString textOf(const Property* property);
/// Sets the text of a string property when it differs.
void setText(Property* property, const QString& text);
/// Selects an entry of a string-list property.
void setSelectedEntry(Property* property, int index);
/// Looks up a state another node owns (a placeholder until it exists) and observes it; null
/// without a map.
Property* observeState(StateMap* stateMap, const std::string& path, Property::Observer* observer);

}  // namespace Velk
