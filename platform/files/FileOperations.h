#pragma once
// Moving, copying, removing and creating files and folders named by the text NativeNames.h keeps a
// name in. Qt's file classes encode such a name's kept characters as other bytes and so miss the
// file; these work on the name's own bytes (encodeFileName). Each sets errno when it fails.

#include <QString>

namespace Velk {

/// Whether anything has the name (a file, a folder, a link, even a broken one).
bool pathExists(const QString& name);

/// The absolute name with every link, "." and ".." resolved; empty when it does not exist.
QString canonicalPath(const QString& name);

/// Makes the folder with its missing parents; true when it is a folder afterwards.
bool makeFolders(const QString& folder);

/// rename(2): an existing target is replaced in one step; false across file systems.
bool renameFile(const QString& from, const QString& to);

/// Copies the regular file from into the new file to, with from's permissions. An existing target
/// is never replaced, and a copy that fails halfway is removed again.
bool copyFile(const QString& from, const QString& to);

/// Removes the file or link (never a folder).
bool removeFile(const QString& name);

/// Creates the new, empty file; false when the name is taken or the file cannot be made.
bool createFile(const QString& name);

}  // namespace Velk
