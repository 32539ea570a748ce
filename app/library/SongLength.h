#pragma once
// The length field of a song as the browser shows it.

#include <QString>
#include <QtGlobal>

/// A length in milliseconds as "mm:ss", or as "hh:mm:ss" from 3,599,001 ms on, where minutes and
/// seconds alone would drop the hours ("01:02:05", not "02:05"). Hours go on counting past a day.
inline QString songLengthText(qint64 milliseconds) {
  const qint64 total = qMax<qint64>(milliseconds, 0);
  const qint64 seconds = total / 1000 % 60;
  const qint64 minutes = total / 60000 % 60;
  if (total < 3599001)
    return QStringLiteral("%1:%2").arg(minutes, 2, 10, QLatin1Char('0')).arg(seconds, 2, 10, QLatin1Char('0'));
  return QStringLiteral("%1:%2:%3")
      .arg(total / 3600000, 2, 10, QLatin1Char('0'))
      .arg(minutes, 2, 10, QLatin1Char('0'))
      .arg(seconds, 2, 10, QLatin1Char('0'));
}
