/*
 * Saves the part of the state tree below one path as XML, replacing the old file only when the new
 * one is complete. The tree is walked depth first: a property becomes a state element with its
 * bytes in Base64, and a node becomes an element holding the children named by its child list. A
 * failure at any depth is handed back up and cancels the whole save.
 */
#include "common/state/files/StateSerializer.h"

#include <QSaveFile>
#include <QStringList>
#include <QXmlStreamWriter>

#include "common/state/StateMap.h"
#include "common/state/files/StateXmlFormat.h"
#include "common/state/translators/ChildListTranslator.h"

namespace {

// Characters XML 1.0 can carry; QXmlStreamWriter stops at any other, which would leave a file the
// reader refuses as a whole.
bool isXmlText(const QString& text) {
  for (int i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    // A surrogate pair is accepted as one character and its second half skipped. A lone half falls
    // between 0xD7FF and 0xE000 below and is refused.
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
      ++i;
      continue;
    }
    const ushort u = c.unicode();
    const bool allowed = u == 0x9 || u == 0xA || u == 0xD || (u >= 0x20 && u <= 0xD7FF) || (u >= 0xE000 && u <= 0xFFFD);
    if (!allowed)
      return false;
  }
  return true;
}

}  // namespace

StateSerializer::StateSerializer(StateMap* map) : _map(map) {}

StateSerializer::~StateSerializer() = default;

bool StateSerializer::write(const QString& fileName, const QString& path) {
  auto fail = [&](const QString& reason) {
    qWarning("StateSerializer could not save the File, the previous one is kept. FileName: %s (%s)",
             qUtf8Printable(fileName), qUtf8Printable(reason));
    return false;
  };
  if (!_map)
    return fail("no state map");
  // Written next to the file and renamed over it only when complete.
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly))
    return fail(file.errorString());
  QXmlStreamWriter writer(&file);
  writer.setAutoFormatting(true);
  writer.writeStartDocument();
  writer.writeStartElement(StateXml::kRootTag);
  writer.writeAttribute(StateXml::kRevisionAttribute, StateXml::kRevision);
  // _writeNode needs a path that ends in "/": it cuts the last character to look up a property and
  // appends "children" to look up a node.
  std::string top = path.toStdString();
  if (top.empty() || top.back() != '/')
    top += '/';
  QString failure;
  const bool written = _writeNode(writer, top, true, &failure);
  writer.writeEndElement();
  writer.writeEndDocument();
  // The closing tags are already written at this point, but cancelling keeps commit from putting
  // the incomplete tree in place of the old file.
  if (!written) {
    file.cancelWriting();
    return fail(failure);
  }
  if (writer.hasError()) {
    file.cancelWriting();
    return fail(file.errorString());
  }
  if (!file.commit())
    return fail(file.errorString());
  return true;
}

bool StateSerializer::_writeNode(QXmlStreamWriter& writer, const std::string& path, bool top, QString* failure) {
  std::string name = ilx::lastPathComponent(path);
  if (name.empty())
    name = "/";
  // For "/a/b/" the property looked up is "/a/b" and the child list "/a/b/children". The property
  // comes first, so a name that has one is stored as a state and its children are not visited.
  const std::string leaf = path.substr(0, path.size() - 1);
  if (Property* property = _map->findProperty(leaf)) {
    const State state = property->state();
    if (state.isNone())
      return true;
    writer.writeStartElement(StateXml::kStateTag);
    writer.writeAttribute(StateXml::kNameAttribute, QString::fromStdString(name));
    writer.writeAttribute(StateXml::kTypeAttribute, QString::number(state.type()));
    writer.writeAttribute(StateXml::kSizeAttribute, QString::number(state.size()));
    // The raw-data array does not copy the bytes; the local state keeps them alive until the
    // Base64 text is made. The size attribute counts the bytes before encoding, so 3 bytes are
    // stored as size 3 with 4 characters, and the reader compares the two.
    writer.writeCDATA(QString::fromLatin1(QByteArray::fromRawData(state.data(), state.size()).toBase64()));
    writer.writeEndElement();
    return true;
  }
  Property* children = _map->findProperty(path + "children");
  if (!children)
    return true;  // neither a property nor a node: nothing stored under this name
  ilx::RefPtr<ChildListTranslator> list = children->childListTranslator();
  // An unreadable list fails the whole save, whereas a child name that XML cannot carry costs only
  // that child and what lies below it.
  if (children->state().type() != StateType::ChildList || !list) {
    *failure = QString("%1children is not a child list").arg(QString::fromStdString(path));
    return false;
  }
  writer.writeStartElement(top ? StateXml::kSubsetTag : StateXml::kNodeTag);
  writer.writeAttribute(StateXml::kNameAttribute, QString::fromStdString(name));
  for (const QString& child : list->children()) {
    if (!isXmlText(child)) {
      qWarning("StateSerializer left out the child \"%s\" of %s: its name cannot be stored", qUtf8Printable(child),
               path.c_str());
      continue;
    }
    if (!_writeNode(writer, path + child.toStdString() + "/", false, failure))
      return false;
  }
  writer.writeEndElement();
  return true;
}
