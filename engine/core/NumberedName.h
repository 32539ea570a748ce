#pragma once
// Names of numbered nodes: "Deck" and index 0 give "Deck1".

#include <string>

/// The prefix followed by the decimal digits of index + 1.
std::string numberedName(const std::string& prefix, int index);
