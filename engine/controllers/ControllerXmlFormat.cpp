#include "engine/controllers/ControllerXmlFormat.h"

#include <QFile>
#include <QtGlobal>

namespace ControllerXml {

std::unique_ptr<StateXmlElement> readFile(const QString& path, const char* cannotOpen, const char* cannotParse) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    qWarning(cannotOpen, qUtf8Printable(path));
    return nullptr;
  }
  QString error;
  std::unique_ptr<StateXmlElement> document = parseStateXml(&file, kLimits, &error);
  if (!document) {
    qWarning("%s", cannotParse);
    qWarning("%s: %s", qUtf8Printable(path), qUtf8Printable(error));
  }
  return document;
}

namespace {
void collect(const StateXmlElement& element, const QLatin1String& tag, std::vector<const StateXmlElement*>* found) {
  if (element.tag == tag)
    found->push_back(&element);
  for (const StateXmlElement& child : element.children)
    collect(child, tag, found);
}
}  // namespace

std::vector<const StateXmlElement*> findAll(const StateXmlElement& element, const char* tag) {
  std::vector<const StateXmlElement*> found;
  collect(element, QLatin1String(tag), &found);
  return found;
}

}  // namespace ControllerXml
