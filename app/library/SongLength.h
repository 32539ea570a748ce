#pragma once
// The length field of a song as the browser shows it.

#include <QString>
#include <QTime>

/// A length in milliseconds as "mm:ss", or as "hh:mm:ss" from 3,599,001 ms on, where minutes and
/// seconds alone would drop the hours ("01:02:05", not "02:05").
inline QString songLengthText(qint64 milliseconds) {
  const QTime length = QTime(0, 0).addMSecs(milliseconds);
  return length.toString(milliseconds < 3599001 ? QStringLiteral("mm:ss") : QStringLiteral("hh:mm:ss"));
}
