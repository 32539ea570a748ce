#pragma once
// The names and limits of the state XML file format ("VelkStateXML"), shared by its writer and its
// reader. A file holds one document element with the revision, then one element per node
// ("subset" for the saved node, "node" below it) and one "state" element per property, whose
// attributes are, in this order, name, type and size, and whose content is one CDATA section with
// the State's bytes in standard Base64.

#include "common/state/files/StateXmlDocument.h"

namespace StateXml {

constexpr char kRootTag[] = "VelkStateXML";
constexpr char kRevisionAttribute[] = "rev";
constexpr char kRevision[] = "2.0.0";
constexpr char kSubsetTag[] = "subset";
constexpr char kNodeTag[] = "node";
constexpr char kStateTag[] = "state";
constexpr char kNameAttribute[] = "name";
constexpr char kTypeAttribute[] = "type";
constexpr char kSizeAttribute[] = "size";

/// Largest payload a stored state may have; anything larger is refused before it is decoded.
constexpr int kMaxStateSize = 1048576;
/// Base64 length of the largest payload.
constexpr int kMaxEncodedSize = (kMaxStateSize + 2) / 3 * 4;
static_assert(kMaxEncodedSize == 1398104, "Base64 of 1 MiB");
/// Deepest element nesting a file may have; real trees are a dozen levels deep.
constexpr int kMaxDepth = 128;
/// Largest file the reader accepts: a few of the largest states and thousands of small ones.
constexpr long long kMaxFileSize = 16LL * 1024 * 1024;
/// Most elements a file may hold; a whole engine tree has a few thousand.
constexpr int kMaxElements = 200000;
/// Most attributes one element may carry; the format writes at most three.
constexpr int kMaxAttributes = 16;
/// The reader's limits for state files; a state's text may carry a little whitespace besides its
/// Base64.
constexpr StateXmlLimits kLimits = {kMaxFileSize, kMaxDepth, kMaxElements, kMaxAttributes, kMaxEncodedSize + 64};

}  // namespace StateXml
