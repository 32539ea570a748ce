#pragma once
// The browser's roots. Every folder and song of the music browser is addressed by the prefix of the
// root that lists it, with both its slashes ("/FileSystem/", "/Crates/", ...), followed by that
// root's own path: "/FileSystem//music/House" is the folder /music/House of the file-system root.
// Prefixes are compared case-sensitively, trailing '/' included.

#include <QString>

/// Whether text is exactly one of the nine root prefixes.
bool isProviderRoot(const QString& text);
