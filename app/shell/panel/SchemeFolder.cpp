#include "app/shell/panel/SchemeFolder.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString ending = QStringLiteral(".scheme");

}  // namespace

Velk::SchemeFolder::SchemeFolder(const QString& skinPath)
    : _path(QDir(skinPath).absolutePath() + QStringLiteral("/Schemes")) {}

QStringList Velk::SchemeFolder::names() const {
  QStringList names;
  const QStringList files =
      QDir(_path).entryList({QStringLiteral("*.scheme")}, QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
  for (QString file : files) {
    file.remove(ending, Qt::CaseInsensitive);
    // The list property joins names with commas: a name holding one would split into two.
    if (isSafeName(file))
      names.append(file);
  }
  return names;
}

QString Velk::SchemeFolder::fileOf(const QString& name) const {
  if (!isSafeName(name))
    return QString();
  const QString file = _path + '/' + name + ending;
  // The name rules keep the file inside; checked again on the resolved path, should they miss a case.
  return QFileInfo(file).absolutePath() == _path ? file : QString();
}

Velk::SchemeFolder::Target Velk::SchemeFolder::targetOf(const QString& text) const {
  const QString name = text.endsWith(ending) ? text.left(text.lastIndexOf(ending)) : text;
  if (name.isEmpty() || name == QLatin1String("Default"))
    return {};
  const QString file = fileOf(name);
  return file.isEmpty() ? Target{} : Target{name, file};
}

bool Velk::SchemeFolder::isSafeName(const QString& name) {
  if (name.isEmpty() || name == QLatin1String(".") || name.contains(QLatin1String("..")))
    return false;
  for (const QChar c : name) {
    if (c == '/' || c == '\\' || c == ',' || c.category() == QChar::Other_Control)
      return false;
  }
  return true;
}
