#include "common/state/files/StateXmlDocument.h"

#include <QIODevice>
#include <QXmlStreamReader>

#include "common/state/files/StateXmlFormat.h"

QString StateXmlElement::attribute(const char* name) const {
  const QLatin1String wanted(name);
  for (const auto& attribute : attributes)
    if (attribute.first == wanted)
      return attribute.second;
  return QString();
}

std::unique_ptr<StateXmlElement> parseStateXml(QIODevice* device, QString* error) {
  QXmlStreamReader reader(device);
  std::unique_ptr<StateXmlElement> root;
  // The open elements, innermost last. Only the innermost one gains children, so the pointers to
  // its ancestors stay valid while their child vectors do not grow.
  std::vector<StateXmlElement*> open;
  auto fail = [&](const QString& reason) {
    if (error)
      *error = QString("%1 (line %2, column %3)").arg(reason).arg(reader.lineNumber()).arg(reader.columnNumber());
    return nullptr;
  };
  while (!reader.atEnd()) {
    switch (reader.readNext()) {
      case QXmlStreamReader::DTD:
        return fail("a document type declaration is not allowed");
      case QXmlStreamReader::StartElement: {
        if (static_cast<int>(open.size()) >= StateXml::kMaxDepth)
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
        const QStringRef text = reader.text();
        if (element->text.size() + text.size() > StateXml::kMaxEncodedSize + 64) {
          element->textTooLong = true;
          element->text = QByteArray();
          break;
        }
        element->text += text.toLatin1();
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
