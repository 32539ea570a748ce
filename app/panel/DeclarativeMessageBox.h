#pragma once
// A modal QML dialog that asks the user: the QML (the skin's "MessageBox.qml" or another file)
// shows "Type", "Title", "Message" and one button per entry of "ButtonTextList"; each button's keys
// are window shortcuts of the box that finish it with the button's role. The QML finishes it
// through "Dialog" (done) with the role it maps its buttons to.
//
// Threads: GUI thread.

#include <QList>

#include "app/panel/DeclarativeDialog.h"
#include "app/panel/MessageBoxButton.h"
#include "common/state/RefCounted.h"

class StateMap;

class DeclarativeMessageBox : public DeclarativeDialog {
  Q_OBJECT
public:
  DeclarativeMessageBox(QWidget* parent, VelkScriptRoot* root, StateMap* stateMap, const QString& qmlPath,
                        const QString& type, const QString& title, const QString& message,
                        QList<MessageBoxButton> buttons);
  ~DeclarativeMessageBox() override;

  const QList<MessageBoxButton>& buttons() const { return _buttons; }

public slots:
  /// Finishes the box with the role of the button whose shortcut sent this; from anything else,
  /// nothing.
  void returnValue();

private:
  QList<MessageBoxButton> _buttons;
  // Held for the box's life, so that a box outliving the panel's link finds the map.
  ilx::RefPtr<StateMap> _stateMap;
};
