#pragma once
// Copies the value of one property onto another (a deck taking over another deck's settings, a
// snapshot copying an entry).

#include <string>

class StateMap;

/// Gives the target (created when absent) its own copy of the source's state, through its filters
/// and observers and sent to the peer; false, creating nothing, when the source does not exist or
/// holds no state.
bool copyPropertyState(StateMap* map, const std::string& sourcePath, const std::string& targetPath);
