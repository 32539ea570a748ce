#pragma once
// The parsed form of a state XML file or a controller XML file: a small element tree that keeps just
// what the readers need (tag, attributes, text), read with QXmlStreamReader under the limits of the
// file's format, so that a damaged or hostile file costs bounded memory and stack and is refused
// with a reason. Controller assignments also fill elements to be written, so the attributes keep
// their order.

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
  QByteArray text;                                      // the element's own text and CDATA as UTF-8, whitespace dropped
  bool textTooLong = false;                             // the text exceeded the format's largest text and was dropped
  std::vector<StateXmlElement> children;

  /// The attribute's value; a null QString when the element has none of that name.
  QString attribute(const char* name) const;
};

/// What one file format allows a file to hold.
struct StateXmlLimits {
  long long maxFileSize;  // bytes
  int maxDepth;           // element nesting
  int maxElements;
  int maxAttributes;  // on one element
  int maxTextSize;    // UTF-8 bytes of one element's text; a longer text is dropped (textTooLong)
};

/// Parses a whole file; null with a reason when it is not well-formed, holds a DTD, or is larger,
/// holds more elements, more attributes on one element or nests deeper than the limits allow. The
/// limits are checked in time linear in the file's size before anything is built.
std::unique_ptr<StateXmlElement> parseStateXml(QIODevice* device, const StateXmlLimits& limits, QString* error);
