#pragma once
// The words of the missing-file search: its texts and key names, translated in the browser's
// context, and its log lines, which end with the local time.

#include <QKeySequence>
#include <QList>
#include <QString>
#include <initializer_list>

namespace Velk {

/// The text translated in the context "Browser".
QString browserText(const char* text);
/// The key names, each translated in the context "Browser" with the comment as disambiguation,
/// as key sequences.
QList<QKeySequence> browserKeys(std::initializer_list<const char*> names, const char* comment);
/// The message followed by "[", the local time as "yyyy-MM-dd hh:mm:ss.zzz", and "] ".
QString stampedLine(const QString& message);

}  // namespace Velk
