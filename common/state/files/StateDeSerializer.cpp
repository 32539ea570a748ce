#include "common/state/StateDeSerializer.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QtDebug>

#include "common/state/StateMap.h"
#include "common/state/StateNode.h"
#include "common/state/Translator.h"
#include "common/state/TranslatorFactory.h"
#include "common/state/files/StateXmlDocument.h"
#include "common/state/files/StateXmlFormat.h"
#include "common/state/translators/ChildListTranslator.h"

namespace {

// Strips one leading and one trailing "/", then returns the text before the next "/" and leaves
// the rest (from that "/" on) in path; without a further "/" returns everything and empties path.
QString splitFirstComponent(QString& path) {
  if (path.startsWith('/'))
    path.remove(0, 1);
  if (path.endsWith('/'))
    path.chop(1);
  const int slash = path.indexOf('/', 1);
  QString first;
  if (slash < 0) {
    first = path;
    path.clear();
  } else {
    first = path.left(slash);
    path.remove(0, slash);
  }
  return first;
}

bool refuse(const std::string& path, const QString& reason) {
  qWarning("StateDeSerializer refused the stored state of %s: %s", path.c_str(), qUtf8Printable(reason));
  return false;
}

// A child name from a file becomes a path component of the node's children.
bool isUsableChildName(const QString& name) {
  return !name.isEmpty() && !name.contains('/');
}

}  // namespace

StateDeSerializer::StateDeSerializer() = default;

StateDeSerializer::StateDeSerializer(const QString& fileName, StateMap* map, const QString& basePath)
    : StateDeSerializer(fileName, map, QString(), basePath, true) {}

StateDeSerializer::StateDeSerializer(const QString& fileName, StateMap* map, const QString& subsetName,
                                     const QString& basePath, bool registerWithMap)
    : _map(map), _basePath(basePath) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly))
    return;  // no stored file yet: every property starts from its initial value
  if (!_basePath.endsWith('/'))
    _basePath += '/';
  QString error;
  std::unique_ptr<StateXmlElement> document = parseStateXml(&file, StateXml::kLimits, &error);
  file.close();
  if (!document) {
    qWarning("StateSerializer could not read the File: %s (%s)", qUtf8Printable(fileName), qUtf8Printable(error));
    return;
  }
  qDebug("StateSerializer Init:");
  const QString revision = document->attribute(StateXml::kRevisionAttribute);
  if (document->tag != QLatin1String(StateXml::kRootTag) || revision != QLatin1String(StateXml::kRevision)) {
    qWarning("%s", qUtf8Printable("StateSerializer denied the File due to version mismatch. FileName: " + fileName));
    qWarning("%s", qUtf8Printable("File Version: " + revision));
    qWarning("%s", qUtf8Printable("Application Version: " + QCoreApplication::applicationVersion()));
    return;
  }
  if (!subsetName.isEmpty()) {
    const QString top =
        document->children.empty() ? QString() : document->children.front().attribute(StateXml::kNameAttribute);
    if (top != subsetName) {
      qWarning("%s", qUtf8Printable("StateSerializer denied the File: it holds \"" + top + "\", not \"" + subsetName +
                                    "\". FileName: " + fileName));
      return;
    }
  }
  _document = std::move(document);
  if (_map && registerWithMap) {
    _map->setDeSerializer(this);
    qDebug("%s", qUtf8Printable("StateSerializer registered. FileName: " + fileName));
  }
}

StateDeSerializer::~StateDeSerializer() {
  // Another reader may have been registered since: only our own registration is ours to clear.
  if (_map && _map->deSerializer() == this)
    _map->setDeSerializer(nullptr);
}

QString StateDeSerializer::_relativePath(const std::string& path) const {
  QString relative = QString::fromStdString(path);
  const int base = _basePath.isEmpty() ? -1 : relative.indexOf(_basePath);
  if (base >= 0)
    relative.remove(0, base + _basePath.size());
  return relative;
}

const StateXmlElement* StateDeSerializer::findElement(const StateXmlElement& parent, const QString& relativePath) {
  const QString last = relativePath.mid(relativePath.lastIndexOf('/') + 1);
  QString rest = relativePath;
  QString first = splitFirstComponent(rest);
  if (first.isEmpty())
    first = relativePath;
  // The tag plays no part: subsets, nodes and states are all found by their name. An element named
  // like the path's last component is taken at any level.
  for (const StateXmlElement& child : parent.children) {
    const QString name = child.attribute(StateXml::kNameAttribute);
    if (name == first)
      return rest.isEmpty() ? &child : findElement(child, rest);
    if (name == last)
      return &child;
  }
  return nullptr;
}

bool StateDeSerializer::restoreProperty(const std::string& path) {
  if (!_document)
    return false;
  const StateXmlElement* element = findElement(*_document, _relativePath(path));
  return element ? _applyState(*element, path) : false;
}

bool StateDeSerializer::restoreNode(StateNode* node, bool recursive) {
  if (!node || !_document)
    return false;
  const std::string nodePath = node->getPath();
  const StateXmlElement* element = findElement(*_document, _relativePath(nodePath));
  if (!element)
    return false;
  if (element->children.empty())
    return true;
  ilx::RefPtr<ChildListTranslator> list = _map->getProperty(nodePath + "/children")->childListTranslator();
  QStringList listed = list ? list->children() : QStringList();
  for (const StateXmlElement& child : element->children) {
    const QString name = child.attribute(StateXml::kNameAttribute);
    if (child.tag == QLatin1String(StateXml::kNodeTag)) {
      if (!listed.contains(name)) {
        // A child the file knows and the running program has not created: listed with the value
        // "UNKNOWN", so that a child factory on the list may create it.
        if (!isUsableChildName(name)) {
          qWarning("StateDeSerializer ignored a child of %s with the name \"%s\"", nodePath.c_str(),
                   qUtf8Printable(name));
          continue;
        }
        if (list)
          list->addChild(name.toUtf8().constData(), "UNKNOWN");
        listed << name;
      }
      StateNode* childNode = dynamic_cast<StateNode*>(node->getChild(name.toStdString()));
      if (childNode && recursive)
        childNode->restoreNode(recursive);
    } else if (child.tag == QLatin1String(StateXml::kStateTag)) {
      _applyState(child, nodePath + "/" + name.toStdString());
    }
  }
  return true;
}

bool StateDeSerializer::_applyState(const StateXmlElement& element, const std::string& path) {
  const QString typeText = element.attribute(StateXml::kTypeAttribute);
  if (typeText.isNull())
    return false;  // not a state element
  bool ok = false;
  const int type = typeText.toInt(&ok);
  if (!ok)
    return refuse(path, QString("type \"%1\" is not a number").arg(typeText));
  if (type == StateType::None)
    return false;
  if (!StateType::isValue(type))
    return refuse(path, QString("unknown type %1").arg(type));
  // The size is checked before anything is allocated for it.
  const QString sizeText = element.attribute(StateXml::kSizeAttribute);
  bool sizeOk = true;
  const int size = sizeText.isNull() ? 0 : sizeText.toInt(&sizeOk);
  if (!sizeOk || size < 0 || size > StateXml::kMaxStateSize)
    return refuse(path, QString("size \"%1\" is out of range").arg(sizeText));
  const QByteArray encoded = element.text.trimmed();
  if (element.textTooLong || encoded.size() > StateXml::kMaxEncodedSize)
    return refuse(path, "payload too long");
  const QByteArray::FromBase64Result decoded =
      QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded)
    return refuse(path, "payload is not Base64");
  if (decoded.decoded.size() != size)
    return refuse(path, QString("payload holds %1 bytes, size says %2").arg(decoded.decoded.size()).arg(size));

  State state(type, decoded.decoded.constData(), size);
  QString reason;
  if (!TranslatorFactory::validateState(state, &reason))
    return refuse(path, reason);
  // The code that created the property reads it through the translator of its own type.
  Property* property = _map->findProperty(path);
  const int currentType = property ? property->state().type() : StateType::None;
  if (currentType != StateType::None && currentType != type)
    return refuse(path, QString("stored type %1 differs from the property's type %2").arg(type).arg(currentType));
  if (!property)
    property = _map->getProperty(path);
  TranslatorFactory::prepareLoadedState(state);
  if (!property->setState(state, true))
    return false;
  if (ilx::RefPtr<Translator> translator = property->translator())
    translator->stateLoaded();
  return true;
}
