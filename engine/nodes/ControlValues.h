#pragma once
// Reading the controller-facing properties the application nodes react to, with every value that
// arrives from the peer or a state file checked before a node acts on it: a list index that lies
// outside its list reads as "no entry", a property of another type reads as neutral.
//
// Threads: called on the thread that owns the tree (the engine thread).

#include <QString>
#include <QStringList>

class Property;

namespace Velk {

/// The change kind of the property's last change; 0 (a plain value change) when its translator is
/// not a controller-facing one.
int changeKindOf(const Property* property);
/// The selected entry of a string-list property; -1 when it has no list or the index lies outside.
int selectedEntry(const Property* property);
/// The text of the selected entry; empty when selectedEntry is -1.
QString selectedText(const Property* property);
/// The state of a two-state (or action) property; false for any other property.
bool switchState(const Property* property);
/// The value of an integer property; -1 for any other property.
int integerOf(const Property* property);
/// The entries of a string-list property; empty for any other property.
QStringList entriesOf(const Property* property);
/// A name as a list entry: list states are read and written as comma-separated text, so a comma
/// inside a name is shown as its look-alike (U+201A) and turned back by nameOfEntry.
QString shownEntry(QString name);
QString nameOfEntry(QString entry);

}  // namespace Velk
