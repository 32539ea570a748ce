#pragma once
// The reader's limits for the controller XML files (known devices, device definitions, assignment
// files): far above what a real file holds (the largest assignment element carries 28 attributes),
// low enough that a damaged or hostile file costs bounded memory and stack.

#include "common/state/files/StateXmlDocument.h"

namespace ControllerXml {

constexpr long long kMaxFileSize = 4LL * 1024 * 1024;
constexpr int kMaxDepth = 64;
constexpr int kMaxElements = 100000;
constexpr int kMaxAttributes = 64;

/// Controller files carry their data in attributes; an element's text is bounded only by the file.
constexpr StateXmlLimits kLimits = {kMaxFileSize, kMaxDepth, kMaxElements, kMaxAttributes, int(kMaxFileSize)};

}  // namespace ControllerXml
