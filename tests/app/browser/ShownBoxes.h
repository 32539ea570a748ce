#pragma once
// The skin's message boxes a browser test finds on screen.

#include <QList>
#include <QString>

#include "app/shell/panel/DeclarativeMessageBox.h"
#include "app/shell/panel/VelkScriptRoot.h"

/// The boxes of the script root on screen with that title, in the order they opened.
inline QList<DeclarativeMessageBox*> shownBoxes(VelkScriptRoot& root, const QString& title) {
  QList<DeclarativeMessageBox*> shown;
  for (QObject* object : root.messageBoxes()) {
    auto* box = qobject_cast<DeclarativeMessageBox*>(object);
    if (box && box->isVisible() && box->windowTitle() == title)
      shown.append(box);
  }
  return shown;
}
