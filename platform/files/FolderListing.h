#pragma once
// The entries of one folder, read with readdir so that no name is lost: every name comes through
// decodeFileName (NativeNames.h), and the path joined from it opens through encodeFileName. "." and
// ".." are never listed; hidden entries (a leading '.') only when asked for.

#include <QString>
#include <QStringList>

namespace Velk {

enum class FolderEntries {
  /// Regular files and links to regular files; pipes, sockets, devices and broken links are none.
  Files,
  /// Folders that are not links.
  Folders,
};

enum class HiddenEntries { Left, Listed };

/// The names of the folder's entries of that kind in the file system's order; with name filters,
/// only the names that match one of them (wildcards '*', '?' and '[...]', case-insensitive).
/// Empty when the folder cannot be read.
QStringList listFolder(const QString& folder, FolderEntries kind, const QStringList& nameFilters = {},
                       HiddenEntries hidden = HiddenEntries::Left);

}  // namespace Velk
