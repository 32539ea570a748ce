#include "common/state/files/TextStateFile.h"

#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

#include "common/state/StateMap.h"
#include "common/state/translators/StringTranslator.h"

bool loadTextStateFile(const QString& fileName, StateMap* map, const QString& prefix) {
  QFile file(fileName);
  if (!map || !file.open(QIODevice::ReadOnly | QIODevice::Text))
    return false;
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
    const QString value = split < 0 ? QString() : trimmed.mid(split).trimmed();
    setStringState(map, prefix + key, value);
  }
  return true;
}

void setStringState(StateMap* map, const QString& path, const QString& value) {
  if (!map)
    return;
  Property* property = map->getProperty(path.toStdString());
  if (property->state().type() != StateType::String)
    property->setState(StringTranslator::createInitialState(QByteArray()), true);
  // Null when a filter kept the old type, or the map has no translator factory.
  if (ilx::RefPtr<StringTranslator> text = property->stringTranslator())
    text->setString(value);
}
