#pragma once

#include <QByteArray>
#include <QString>

namespace Velk {

// Maps a caller's object name (any text, as the engine and the plug-in host build it) onto a valid
// POSIX IPC name, identically in every process of the same user. The result is
// "/velk-<uid>-<kind>-<escaped name>": the uid keeps users apart (objects are mode 0600, so another
// user's object of the same name would otherwise block ours), the kind keeps locks, semaphores and
// mappings of one name apart. Bytes of the UTF-8 name other than [A-Za-z0-9._-] become "%XX", so the
// mapping is one-to-one; a result longer than a semaphore name may be keeps its first part and ends
// with "~" and 16 hex digits of the SHA-256 of the whole name.
QByteArray posixIpcName(const char* kind, const QString& name);

// The kinds used by this library.
inline constexpr const char* kLockKind = "lock";
inline constexpr const char* kSemaphoreKind = "sem";
inline constexpr const char* kMappingKind = "map";

}  // namespace Velk
