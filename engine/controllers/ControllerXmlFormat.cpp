/*
 * Reads controller XML files into element trees under the shared limits, searches those trees by
 * tag and writes them back. A save passes through toText, a durable write to a temporary file, a
 * second parse under the same limits and a count of chosen tags before the temporary file takes
 * the real name. A document that the reader would refuse therefore does not replace the old file.
 */
#include "engine/controllers/ControllerXmlFormat.h"

#include <unistd.h>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamWriter>
#include <QtGlobal>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ControllerXml {

std::unique_ptr<StateXmlElement> readFile(const QString& path, const char* cannotOpen, const char* cannotParse) {
  QFile file(path);
  // Only a regular file: opening a pipe or a device would wait for a writer on the engine thread.
  if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
    qWarning(cannotOpen, qUtf8Printable(path));
    return nullptr;
  }
  QString error;
  std::unique_ptr<StateXmlElement> document = parseStateXml(&file, kLimits, &error);
  if (!document) {
    // Printed through "%s", so cannotParse is plain text, while cannotOpen above is itself the
    // format.
    qWarning("%s", cannotParse);
    qWarning("%s: %s", qUtf8Printable(path), qUtf8Printable(error));
  }
  return document;
}

namespace {
void collect(const StateXmlElement& element, const QLatin1String& tag, std::vector<const StateXmlElement*>* found) {
  // A match does not end the descent, so an element nested in another of the same tag is found
  // too, after its parent.
  if (element.tag == tag)
    found->push_back(&element);
  for (const StateXmlElement& child : element.children)
    collect(child, tag, found);
}
void writeElement(QXmlStreamWriter& writer, const StateXmlElement& element) {
  writer.writeStartElement(element.tag);
  for (const auto& attribute : element.attributes)
    writer.writeAttribute(attribute.first, attribute.second);
  // Text goes out before the children, wherever it stood between them in a file that was read.
  if (!element.text.isEmpty())
    writer.writeCharacters(QString::fromUtf8(element.text));
  for (const StateXmlElement& child : element.children)
    writeElement(writer, child);
  writer.writeEndElement();
}

std::vector<std::size_t> counts(const StateXmlElement& document, const std::vector<const char*>& tags) {
  std::vector<std::size_t> result;
  for (const char* tag : tags)
    result.push_back(findAll(document, tag).size());
  return result;
}

/// Writes text to path and makes it durable; false when any step fails.
bool writeDurably(const QString& path, const QByteArray& text) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return false;
  // The order matters: flush hands Qt's buffer to the system, and only then can fsync push it to
  // the disk. A short write fails the size comparison and skips both.
  const bool written = file.write(text) == text.size() && file.flush() && ::fsync(file.handle()) == 0;
  file.close();
  // Closing can fail as well, so the error state is asked once more after it.
  return written && file.error() == QFileDevice::NoError;
}

}  // namespace

QByteArray toText(const StateXmlElement& document) {
  QByteArray text;
  QXmlStreamWriter writer(&text);
  writer.setAutoFormatting(true);
  writer.setAutoFormattingIndent(1);
  writer.writeStartDocument();
  writeElement(writer, document);
  writer.writeEndDocument();
  return text;
}

bool writeFile(const QString& path, const StateXmlElement& document, const std::vector<const char*>& countedTags) {
  // The temporary file lies in the same directory because rename cannot move a file across file
  // systems.
  const QString temporary = path + ".temp";
  if (!writeDurably(temporary, toText(document))) {
    QFile::remove(temporary);
    return false;
  }
  QFile file(temporary);
  std::unique_ptr<StateXmlElement> readBack;
  if (file.open(QIODevice::ReadOnly)) {
    QString error;
    readBack = parseStateXml(&file, kLimits, &error);
    file.close();
  }
  // Both vectors follow the order of countedTags, so {12, 3} in memory against {12, 2} read back
  // is a failure.
  if (!readBack || counts(*readBack, countedTags) != counts(document, countedTags)) {
    QFile::remove(temporary);
    return false;
  }
  // rename(2) replaces the old file in one step: either the old or the new content is there.
  if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0) {
    qWarning("VelkEngine: cannot replace %s: %s", qUtf8Printable(path), std::strerror(errno));
    QFile::remove(temporary);
    return false;
  }
  return true;
}

// The pointers lead into element's own tree and are valid only while that tree lives unchanged.
std::vector<const StateXmlElement*> findAll(const StateXmlElement& element, const char* tag) {
  std::vector<const StateXmlElement*> found;
  collect(element, QLatin1String(tag), &found);
  return found;
}

}  // namespace ControllerXml
