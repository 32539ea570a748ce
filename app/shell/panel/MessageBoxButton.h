#pragma once
// One button of a QML message box: its text, the keys that choose it, and the value the box
// finishes with (1 accepts, 0 rejects, 2 a third choice). The shortcuts are made by the box for its
// own copy; they belong to the box.

#include <QKeySequence>
#include <QList>
#include <QString>

class QShortcut;

struct MessageBoxButton {
  MessageBoxButton() = default;
  MessageBoxButton(const QString& text, const QList<QKeySequence>& keys, int role)
      : text(text), keys(keys), role(role) {}

  QString text;
  QList<QKeySequence> keys;
  int role = 0;
  QList<QShortcut*> shortcuts;
};
