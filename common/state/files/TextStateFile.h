#pragma once
// Fills a state map from a plain text file of "path value" lines (the engine's constants file, for
// example): every line that is not a comment sets the text property prefix + key to the value.
//
// Format: a line whose first character is "#" is a comment; any other line is trimmed, its key is
// the text before the first white space and its value the trimmed rest (inner white space kept); a
// line without a key is skipped. The file is read as UTF-8.

#include <QString>

class StateMap;

/// Sets a text property for each line of the file; false, changing nothing, when it cannot be read.
bool loadTextStateFile(const QString& fileName, StateMap* map, const QString& prefix);

/// Stores one text value at a path; a property of another type first becomes an empty text.
void setStringState(StateMap* map, const QString& path, const QString& value);
