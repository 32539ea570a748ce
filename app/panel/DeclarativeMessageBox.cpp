/*
 * Adds the question's texts and the buttons' shortcuts to a modal dialog. The base is built with
 * show false, so that the QML loads only after these properties are set; later an activated
 * shortcut reaches returnValue, which finds its button and calls done with the role.
 */
#include "app/panel/DeclarativeMessageBox.h"

#include <QShortcut>
#include <QStringList>

#include "app/panel/EventLog.h"
#include "common/state/StateMap.h"

DeclarativeMessageBox::DeclarativeMessageBox(QWidget* parent, VelkScriptRoot* root, StateMap* stateMap,
                                             const QString& qmlPath, const QString& type, const QString& title,
                                             const QString& message, QList<MessageBoxButton> buttons)
    : DeclarativeDialog(parent, root, qmlPath, true, title, nullptr, false), _buttons(buttons), _stateMap(stateMap) {
  setContextProperty("Type", type);
  setContextProperty("Message", message);
  setContextProperty("ButtonNumber", _buttons.size());
  QStringList texts;
  for (MessageBoxButton& button : _buttons) {
    texts.append(button.text);
    // The caller's records keep no shortcuts: these belong to this box's own copy.
    button.shortcuts.clear();
    for (const QKeySequence& key : button.keys) {
      // A button with two keys gets two shortcuts, and either finishes the box with that button's
      // role. The box is their parent and frees them.
      auto* shortcut = new QShortcut(key, this, nullptr, nullptr, Qt::WindowShortcut);
      connect(shortcut, &QShortcut::activated, this, &DeclarativeMessageBox::returnValue);
      button.shortcuts.append(shortcut);
    }
  }
  setContextProperty("ButtonTextList", texts);
  loadAndShow();
  EventLog::instance().addMessage(EventLogMessage(title + ": " + message));
}

DeclarativeMessageBox::~DeclarativeMessageBox() = default;

void DeclarativeMessageBox::returnValue() {
  // Null when the slot is called directly rather than by a signal, which matches no stored
  // shortcut.
  QObject* source = sender();
  for (const MessageBoxButton& button : _buttons) {
    for (QShortcut* shortcut : button.shortcuts) {
      if (shortcut == source) {
        done(button.role);
        return;
      }
    }
  }
}
