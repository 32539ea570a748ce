#pragma once
// The parsed form of a state XML file: a small element tree that keeps just what the reader needs
// (tag, attributes, text), read with QXmlStreamReader under the format's limits, so that a damaged
// or hostile file costs bounded memory and stack and is refused with a reason.

#include <QByteArray>
#include <QString>
#include <memory>
#include <utility>
#include <vector>

class QIODevice;

/// One element of a state file.
struct StateXmlElement {
  QString tag;
  std::vector<std::pair<QString, QString>> attributes;  // in document order
  QByteArray text;           // the element's own text and CDATA (Base64 is ASCII), whitespace dropped
  bool textTooLong = false;  // the text exceeded the largest Base64 payload and was dropped
  std::vector<StateXmlElement> children;

  /// The attribute's value; a null QString when the element has none of that name.
  QString attribute(const char* name) const;
};

/// Parses a whole state file; null with a reason when it is not well-formed, holds a DTD, or is
/// larger, holds more elements, more attributes on one element or nests deeper than the format
/// allows. The limits are checked in time linear in the file's size before anything is built.
std::unique_ptr<StateXmlElement> parseStateXml(QIODevice* device, QString* error);
