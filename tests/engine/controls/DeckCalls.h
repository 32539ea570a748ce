#pragma once
// The calls a recording Device noted for one deck's signal path ("deck0" to "deck3"), as lines.

#include <string>
#include <vector>

#include "fakes/CallLog.h"

/// The deck's calls as lines, leaving out the operation named skip.
inline std::vector<std::string> callsOfDeck(const CallLog& log, int deck, const std::string& skip = std::string()) {
  std::vector<std::string> lines;
  for (const Call& call : log.calls())
    if (call.target == "deck" + std::to_string(deck) && call.name != skip)
      lines.push_back(call.line());
  return lines;
}
