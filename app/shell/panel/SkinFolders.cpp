/*
 * Answers two questions from the disk, where the skins are and which folder a skin loads from, and
 * checks afresh on each call instead of keeping a result. A caller first gets a root from
 * skinsRoot or installedSkinsRoot and passes it to skinNames or skinFolder. Both of these use the
 * same two-file test, so a listed name resolves under the same root as long as its files stay
 * there.
 */
#include "app/shell/panel/SkinFolders.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace SkinFolders {

const char* const kMainFile = "Velk.qml";
const char* const kSplashFile = "SplashScreen.qml";
const char* const kFallbackSkin = "Default";

namespace {

const char* const kSkinsFolder = "Skins";
const char* const kSharedSkinsFolder = "/../../../../Apps/Velk/Skins/";

bool isCompleteSkin(const QDir& folder) {
  return QFileInfo(folder.filePath(kMainFile)).isFile() && QFileInfo(folder.filePath(kSplashFile)).isFile();
}

}  // namespace

QString installedSkinsRoot(const QString& applicationPath) {
  const QDir inside(QDir(applicationPath).filePath(kSkinsFolder));
  if (inside.exists())
    return inside.absolutePath();
  // cleanPath works on the text alone: "/a/b/c/d/e" becomes "/a/Apps/Velk/Skins", whether or not
  // that folder exists.
  return QDir::cleanPath(applicationPath + kSharedSkinsFolder);
}

QString skinsRoot(const QString& applicationPath) {
  const QString fromEnvironment = QString::fromUtf8(qgetenv("VELK_GUI_SKINS_DIRECTORY"));
  if (!fromEnvironment.isEmpty())
    return fromEnvironment;
  return installedSkinsRoot(applicationPath);
}

QStringList skinNames(const QString& root) {
  QStringList names;
  const QDir folder(root);
  for (const QString& name : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted)) {
    if (isCompleteSkin(QDir(folder.filePath(name))))
      names.append(name);
  }
  return names;
}

QString skinFolder(const QString& root, const QString& name) {
  const QDir folder(root);
  // An empty name has to be ruled out first, because filePath("") is the root itself, which would
  // then be tested as a skin.
  if (!name.isEmpty() && isCompleteSkin(QDir(folder.filePath(name))))
    return QDir(folder.filePath(name)).absolutePath();
  const QDir fallback(folder.filePath(kFallbackSkin));
  if (!isCompleteSkin(fallback))
    return QString();
  if (name != kFallbackSkin)
    qWarning() << "GUI: the skin" << name << "is missing or lacks" << kMainFile << "or" << kSplashFile << "in"
               << folder.absolutePath() << "; showing the skin" << kFallbackSkin;
  return fallback.absolutePath();
}

}  // namespace SkinFolders
