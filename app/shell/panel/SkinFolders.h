#pragma once
// Where the panel's skins live and which of them can be shown. A skin is a folder of the skins
// root holding at least its main file "Velk.qml" and its splash file "SplashScreen.qml"; a folder
// without both is no skin (listing it would let the user pick a skin that cannot load).
//
// Threads: GUI thread.

#include <QString>
#include <QStringList>

namespace SkinFolders {

extern const char* const kMainFile;
extern const char* const kSplashFile;
extern const char* const kFallbackSkin;

/// The skins root: the environment variable VELK_GUI_SKINS_DIRECTORY when set and not empty, else
/// "Skins" in the application folder when it exists, else the shared installation's skins folder
/// four levels above it.
QString skinsRoot(const QString& applicationPath);
/// The folders that hold the application folder's skins: "Skins" in it when it exists, else the
/// shared installation's. Never the environment's root: the choice lists what was installed.
QString installedSkinsRoot(const QString& applicationPath);
/// The names of the root's skin folders (both files present), in file-system order.
QStringList skinNames(const QString& root);
/// The absolute folder of the named skin when it is a complete skin of the root; else, with a
/// warning, the fallback skin's; empty when that is not complete either.
QString skinFolder(const QString& root, const QString& name);

}  // namespace SkinFolders
