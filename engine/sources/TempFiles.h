#pragma once
// Temporary files of the engine's decoders (a CD track decoded into its cache file is about 100 MB,
// too big for the runtime tmpfs): they live in a private folder of the user's cache folder
// ($XDG_CACHE_HOME, else ~/.cache, + "/Corvane/Velk/decoded", mode 0700, owned by the user), and
// each name is taken by creating the file exclusively, so no other user can plant or predict it.
//
// Threads: any thread; two callers never get the same name.

#include <QString>

namespace Velk {

/// The private folder, created on first use; empty when it cannot be made private (an existing
/// path that is no folder, a symbolic link, or owned by another user).
QString privateTempFolder();

/// A new, empty file "N" + extension in the private folder, N the smallest number from 0 whose file
/// did not exist, created with O_CREAT | O_EXCL (mode 0600); its path, or empty on failure.
QString makeTempFilePath(const QString& extension);

}  // namespace Velk
