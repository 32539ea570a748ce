#pragma once
// One button of a QML message box: its text, the keys that choose it, and the value the box
// finishes with (1 accepts, 0 rejects, 2 a third choice). The shortcuts are made by the box for its
// own copy; they belong to the box.
//
// Skins describe buttons as script objects {text, keys, role} (keys: a list of key texts such as
// "Y" or "RETURN"); registerScriptConversion lets such a list stand for a QList<MessageBoxButton>
// in calls from QML.

#include <QKeySequence>
#include <QList>
#include <QMetaType>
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

  /// Makes script objects {text, keys, role} convertible to buttons; once per process.
  static void registerScriptConversion();
};

Q_DECLARE_METATYPE(MessageBoxButton)
Q_DECLARE_METATYPE(QList<MessageBoxButton>)
