/*
 * Wraps Qt's translation for the search boxes' texts and shortcut keys, and puts the time behind
 * log messages.
 */
#include "app/browser/SearchTexts.h"

#include <QCoreApplication>
#include <QDateTime>

namespace Velk {

// Without a matching translation, Qt returns the source text itself, so the boxes then show
// English.
QString browserText(const char* text) {
  return QCoreApplication::translate("Browser", text);
}

QList<QKeySequence> browserKeys(std::initializer_list<const char*> names, const char* comment) {
  QList<QKeySequence> keys;
  for (const char* name : names)
    keys.append(QKeySequence(QCoreApplication::translate("Browser", name, comment)));
  return keys;
}

QString stampedLine(const QString& message) {
  return message + QLatin1Char('[') + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")) +
         QStringLiteral("] ");
}

}  // namespace Velk
