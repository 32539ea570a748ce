#pragma once
// The reader's limits for the controller XML files (known devices, device definitions, assignment
// files): far above what a real file holds (the largest assignment element carries 28 attributes),
// low enough that a damaged or hostile file costs bounded memory and stack. And the reading that
// those files share: a refused file is a parse failure, and elements are found wherever they stand.

#include <QString>
#include <memory>
#include <vector>

#include "common/state/files/StateXmlDocument.h"

namespace ControllerXml {

constexpr long long kMaxFileSize = 4LL * 1024 * 1024;
constexpr int kMaxDepth = 64;
constexpr int kMaxElements = 100000;
constexpr int kMaxAttributes = 64;

/// Controller files carry their data in attributes; an element's text is bounded only by the file.
constexpr StateXmlLimits kLimits = {kMaxFileSize, kMaxDepth, kMaxElements, kMaxAttributes, int(kMaxFileSize)};

/// The parsed file, or null: a file that cannot be opened logs cannotOpen (a format with one %s,
/// the path); one that the reader refuses logs cannotParse and then the reason.
std::unique_ptr<StateXmlElement> readFile(const QString& path, const char* cannotOpen, const char* cannotParse);
/// Every element named tag at or below element, depth first in document order.
std::vector<const StateXmlElement*> findAll(const StateXmlElement& element, const char* tag);
/// The document as UTF-8 text, indented by one space per level.
QByteArray toText(const StateXmlElement& document);
/// Writes document to path + ".temp" (truncating a leftover one), reads that back and checks that
/// it holds as many elements of each counted tag as document; only then it replaces path by an
/// atomic rename. Any failure answers false, removes the temporary file and keeps the old one.
bool writeFile(const QString& path, const StateXmlElement& document, const std::vector<const char*>& countedTags);

}  // namespace ControllerXml
