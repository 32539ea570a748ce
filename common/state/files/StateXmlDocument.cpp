#include "common/state/files/StateXmlDocument.h"

#include <QIODevice>
#include <QXmlStreamReader>
#include <algorithm>
#include <cstring>

QString StateXmlElement::attribute(const char* name) const {
  const QLatin1String wanted(name);
  for (const auto& attribute : attributes)
    if (attribute.first == wanted)
      return attribute.second;
  return QString();
}

namespace {

bool startsWith(const char* at, const char* end, const char* text) {
  const std::size_t length = std::strlen(text);
  return std::size_t(end - at) >= length && std::memcmp(at, text, length) == 0;
}

// Just past the first `terminator` at or after `from`; `end` when there is none.
const char* skipPast(const char* from, const char* end, const char* terminator) {
  const char* const terminatorEnd = terminator + std::strlen(terminator);
  const char* found = std::search(from, end, terminator, terminatorEnd);
  return found == end ? end : found + (terminatorEnd - terminator);
}

// Counts the elements, and the attributes of each, in one linear pass before the XML reader sees
// the bytes: the reader compares each attribute of an element with every other, which takes time
// with the square of their count. Comments, CDATA sections and processing instructions are skipped
// whole. The counts are exact for well-formed input; other input the reader refuses afterwards.
// Empty when the bytes are within the limits, else the reason.
QString exceededLimit(const QByteArray& bytes, const StateXmlLimits& limits) {
  const char* at = bytes.constData();
  const char* const end = at + bytes.size();
  int elements = 0;
  while ((at = static_cast<const char*>(std::memchr(at, '<', std::size_t(end - at)))) != nullptr) {
    ++at;
    if (startsWith(at, end, "!--")) {
      at = skipPast(at + 3, end, "-->");
    } else if (startsWith(at, end, "![CDATA[")) {
      at = skipPast(at + 8, end, "]]>");
    } else if (startsWith(at, end, "?")) {
      at = skipPast(at + 1, end, "?>");
    } else if (startsWith(at, end, "!")) {
      return "a document type declaration is not allowed";
    } else if (!startsWith(at, end, "/")) {
      if (++elements > limits.maxElements)
        return QString("more than %1 elements").arg(limits.maxElements);
      int attributes = 0;
      char quote = 0;
      for (; at < end && (quote != 0 || *at != '>'); ++at) {
        if (quote != 0) {
          if (*at == quote)
            quote = 0;
        } else if (*at == '"' || *at == '\'') {
          quote = *at;
        } else if (*at == '=' && ++attributes > limits.maxAttributes) {
          return QString("an element with more than %1 attributes").arg(limits.maxAttributes);
        }
      }
    }
    if (at >= end)
      break;
  }
  return QString();
}

}  // namespace

std::unique_ptr<StateXmlElement> parseStateXml(QIODevice* device, const StateXmlLimits& limits, QString* error) {
  auto refuse = [&](const QString& reason) {
    if (error)
      *error = reason;
    return nullptr;
  };
  if (!device->isSequential() && device->size() > limits.maxFileSize)
    return refuse(QString("the file is larger than %1 bytes").arg(limits.maxFileSize));
  const QByteArray bytes = device->isSequential() ? device->read(limits.maxFileSize + 1) : device->readAll();
  if (bytes.size() > limits.maxFileSize)
    return refuse(QString("the file is larger than %1 bytes").arg(limits.maxFileSize));
  const QString exceeded = exceededLimit(bytes, limits);
  if (!exceeded.isEmpty())
    return refuse(exceeded);

  QXmlStreamReader reader(bytes);
  std::unique_ptr<StateXmlElement> root;
  // The open elements, innermost last. Only the innermost one gains children, so the pointers to
  // its ancestors stay valid while their child vectors do not grow.
  std::vector<StateXmlElement*> open;
  auto fail = [&](const QString& reason) {
    return refuse(QString("%1 (line %2, column %3)").arg(reason).arg(reader.lineNumber()).arg(reader.columnNumber()));
  };
  while (!reader.atEnd()) {
    switch (reader.readNext()) {
      case QXmlStreamReader::DTD:
        return fail("a document type declaration is not allowed");
      case QXmlStreamReader::StartElement: {
        if (static_cast<int>(open.size()) >= limits.maxDepth)
          return fail("elements nest too deep");
        StateXmlElement* element;
        if (open.empty()) {
          root.reset(new StateXmlElement);
          element = root.get();
        } else {
          open.back()->children.emplace_back();
          element = &open.back()->children.back();
        }
        element->tag = reader.name().toString();
        for (const QXmlStreamAttribute& attribute : reader.attributes())
          element->attributes.emplace_back(attribute.name().toString(), attribute.value().toString());
        open.push_back(element);
        break;
      }
      case QXmlStreamReader::EndElement:
        if (!open.empty())
          open.pop_back();
        break;
      case QXmlStreamReader::Characters: {
        if (open.empty() || reader.isWhitespace())
          break;
        StateXmlElement* element = open.back();
        if (element->textTooLong)
          break;
        const QByteArray text = reader.text().toUtf8();
        if (element->text.size() + text.size() > limits.maxTextSize) {
          element->textTooLong = true;
          element->text = QByteArray();
          break;
        }
        element->text += text;
        break;
      }
      default:
        break;
    }
  }
  if (reader.hasError())
    return fail(reader.errorString());
  if (!root)
    return fail("the file holds no element");
  return root;
}
