#pragma once
// Fills a state map from a plain text file of "path value" lines (the engine's constants file, for
// example): every line that is not a comment sets the text property prefix + key to the value.
//
// Format: a line whose first character is "#" is a comment; any other line is trimmed, its key is
// the text before the first white space and its value the trimmed rest (inner white space kept); a
// line without a key is skipped. The file is read as UTF-8. Written files hold one tab between key
// and value and end their lines with a line feed.

#include <QString>

class Property;
class StateMap;

/// Sets a text property for each line of the file; false, changing nothing, when it cannot be read.
bool loadTextStateFile(const QString& fileName, StateMap* map, const QString& prefix);

/// The same, also collecting the keys (without the prefix) whose whole value matches the
/// case-sensitive pattern (none when it is empty); the collector, when given, then receives them
/// as a string list, in file order, and sends it. When root is given, only paths below it are set:
/// a file shared between users must not reach other parts of the tree (engine commands, other
/// types), so a line whose path lies outside root, or names an empty part or a "children" list, is
/// skipped with a warning and not collected.
bool loadTextStateFile(const QString& fileName, StateMap* map, const QString& prefix, Property* collector,
                       const QString& pattern, const QString& root = QString());

/// Writes the subtree at root (a path ending in "/") as key and value lines: a path whose leaf is a
/// property gives one line; otherwise its "children" list is followed in order, each entry being a
/// full path below. The file is replaced only once every line is written, so a failure keeps the
/// old file. False when the file cannot be written or a child list is not one, or names a node
/// that is already being written (a loop).
bool writeTextStateFile(const QString& fileName, StateMap* map, const QString& root);

/// Stores one text value at a path; a property of another type becomes a text property holding it.
void setStringState(StateMap* map, const QString& path, const QString& value);
