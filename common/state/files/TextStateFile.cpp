#include "common/state/files/TextStateFile.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStringList>
#include <QTextStream>

#include "common/state/StateMap.h"
#include "common/state/translators/ChildListTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/StringTranslator.h"

bool loadTextStateFile(const QString& fileName, StateMap* map, const QString& prefix) {
  return loadTextStateFile(fileName, map, prefix, nullptr, QString());
}

namespace {

// A path the state files may set below root: inside it, without empty parts and without a part
// "children", which would replace a child list the writer follows.
bool isSettableBelow(const QString& path, const QString& root) {
  if (root.isEmpty())
    return true;
  if (!path.startsWith(root) || path.size() == root.size())
    return false;
  for (const QStringRef& part : path.midRef(root.size()).split('/')) {
    if (part.isEmpty() || part == QLatin1String("children"))
      return false;
  }
  return true;
}

}  // namespace

bool loadTextStateFile(const QString& fileName, StateMap* map, const QString& prefix, Property* collector,
                       const QString& pattern, const QString& root) {
  QFile file(fileName);
  if (!map || !file.open(QIODevice::ReadOnly | QIODevice::Text))
    return false;
  const QRegularExpression wanted(QRegularExpression::anchoredPattern(pattern));
  QStringList collected;
  static const QRegularExpression gap("[\\s\\t]");
  QTextStream in(&file);
  in.setCodec("UTF-8");
  QString line;
  while (in.readLineInto(&line)) {
    if (line.startsWith('#'))
      continue;
    const QString trimmed = line.trimmed();
    const int split = trimmed.indexOf(gap);
    const QString key = split < 0 ? trimmed : trimmed.left(split).trimmed();
    if (key.isEmpty())
      continue;
    if (!isSettableBelow(prefix + key, root)) {
      qWarning("State file %s: the path %s lies outside %s and is skipped", qUtf8Printable(fileName),
               qUtf8Printable(prefix + key), qUtf8Printable(root));
      continue;
    }
    const QString value = split < 0 ? QString() : trimmed.mid(split).trimmed();
    setStringState(map, prefix + key, value);
    if (!pattern.isEmpty() && wanted.match(value).hasMatch())
      collected.append(key);
  }
  if (collector)
    collector->setState(StringListTranslator::createInitialState(0, 0, collected), true);
  return true;
}

namespace {

bool writeSubtree(QTextStream& out, StateMap* map, const QString& path, QSet<QString>& open) {
  const int slash = path.lastIndexOf('/');
  const QString leaf = slash < 0 ? QStringLiteral("/") : path.left(slash);
  if (Property* property = map->findProperty(leaf.toStdString())) {
    const ilx::RefPtr<Translator> translator = property->translator();
    out << leaf << '\t' << (translator ? translator->string() : QString()) << '\n';
    return true;
  }
  Property* list = map->findProperty((path + "children").toStdString());
  if (!list)
    return true;
  if (list->state().type() != StateType::ChildList || open.contains(path))
    return false;
  open.insert(path);
  const ilx::RefPtr<ChildListTranslator> children = list->childListTranslator();
  for (const QString& child : children ? children->children() : QStringList()) {
    if (!writeSubtree(out, map, child + '/', open))
      return false;
  }
  open.remove(path);
  return true;
}

}  // namespace

bool writeTextStateFile(const QString& fileName, StateMap* map, const QString& root) {
  if (!map)
    return false;
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly))
    return false;
  QTextStream out(&file);
  out.setCodec("UTF-8");
  QSet<QString> open;
  if (!writeSubtree(out, map, root, open))
    return false;  // QSaveFile drops what was written unless committed
  out.flush();
  return out.status() == QTextStream::Ok && file.commit();
}

void setStringState(StateMap* map, const QString& path, const QString& value) {
  if (!map)
    return;
  Property* property = map->getProperty(path.toStdString());
  if (property->state().type() != StateType::String) {
    // The whole text state at once: one message for a new key instead of an empty text and then
    // the value (a scheme has hundreds of keys, all new at start-up, on a pipe of 64 KB).
    property->setState(StringTranslator::createInitialState(value.toUtf8()), true);
    return;
  }
  // Null when the map has no translator factory.
  if (ilx::RefPtr<StringTranslator> text = property->stringTranslator())
    text->setString(value);
}
