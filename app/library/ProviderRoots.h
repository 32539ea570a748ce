#pragma once
// The browser's roots. Every folder and song of the music browser is addressed by the prefix of the
// root that lists it, with both its slashes ("/FileSystem/", "/Crates/", ...), followed by that
// root's own path: "/FileSystem//music/House" is the folder /music/House of the file-system root.
// Prefixes are compared case-sensitively, trailing '/' included. The provider types 0..8 exist only
// here: crates, playlists, database, file system, music folder, snapshots, iTunes, iPod, desktop.

#include <QString>

/// The root prefix of provider type 0..8; "<invalid>" (logged) for any other number.
QString providerRootPath(int type);
/// Whether text is exactly one of the nine root prefixes.
bool isProviderRoot(const QString& text);
/// The first prefix, in type order, that path begins with; a null string (logged) when none does.
QString providerRootFromPath(const QString& path);
/// Cuts prefix off the front of path when path begins with it; otherwise leaves path as it is.
void removeProviderRoot(QString& path, const QString& prefix);
