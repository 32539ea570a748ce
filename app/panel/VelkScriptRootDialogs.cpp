// The context object's QML dialogs and message boxes.

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>
#include <QQmlEngine>

#include "app/panel/DeclarativeDialog.h"
#include "app/panel/DeclarativeMessageBox.h"
#include "app/panel/VelkScriptRoot.h"
#include "common/state/StateMap.h"

// Passes a null caller on, so calling this for a file whose dialog is already open replaces that
// dialog's caller with null.
void VelkScriptRoot::createDialog(const QString& qml, const QString& dialogTitle, bool modal, bool hasParent,
                                  QObject* parent, bool startHidden) {
  createDialogWithCaller(qml, dialogTitle, modal, hasParent, parent, startHidden, nullptr);
}

// Looks for an open dialog by its resolved skin path before making one, so two names that resolve
// to one file share a dialog. On re-use modal, hasParent and parent have no effect, since they
// only feed the constructor call below.
void VelkScriptRoot::createDialogWithCaller(const QString& qmlPath, const QString& dialogTitle, bool modal,
                                            bool hasParent, QObject* parent, bool startHidden, QObject* caller) {
  QWidget* window = _parentWindow(hasParent, parent);
  const QString file = skinFilePath(qmlPath);
  for (DeclarativeDialog* open : _dialogs) {
    if (open->qmlPath() == file) {
      open->setCaller(caller);
      open->setTitle(dialogTitle);
      // With startHidden an open dialog keeps whatever visibility it has, whereas a new one gets
      // an explicit hide() further down.
      if (!startHidden) {
        open->show();
        open->raise();
        open->activateWindow();
      }
      qDebug() << "Opened existing Dialog ... " << file;
      return;
    }
  }
  auto* dialog = new DeclarativeDialog(window, this, file, modal, dialogTitle, caller, true);
  _dialogs.append(dialog);
  // The list holds raw pointers and this signal is what takes an entry out again, so a dialog has
  // to emit it before it is deleted.
  connect(dialog, &DeclarativeDialog::killMe, this, &VelkScriptRoot::removeDialog);
  qDebug() << "GUI: void __thiscall VelkScriptRoot::createDialogWithCaller(...) added dialog:" << dialog->qmlPath();
  if (startHidden) {
    dialog->hide();
  } else {
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
  }
  qDebug() << "Created new Dialog ... " << file;
}

// Only takes the pointer off the list and deletes nothing. The dialog must still be alive, as its
// path is read for the log; one that is not listed just logs the failure.
void VelkScriptRoot::removeDialog(DeclarativeDialog* dialog) {
  qDebug() << "GUI: void __thiscall VelkScriptRoot::removeDialog(class DeclarativeDialog *) removed dialog:"
           << dialog->qmlPath();
  qDebug() << (_dialogs.removeOne(dialog) ? "Successfully removed dialog" : "Failed to remove dialog");
}

void VelkScriptRoot::closeAndRemoveDialogs() {
  // Closing one dialog may delete another: walk guarded pointers.
  QList<QPointer<DeclarativeDialog>> open;
  for (DeclarativeDialog* dialog : _dialogs) {
    open.append(dialog);
  }
  // Walking the copy also keeps this loop valid when a close leads to removeDialog, which shortens
  // _dialogs.
  for (const QPointer<DeclarativeDialog>& dialog : open) {
    if (dialog) {
      dialog->close();
    }
  }
}

// Closes the first dialog whose path ends in the splash file's name, in any letter case, and
// returns at once: close() may change _dialogs, so the loop must not go on after it.
void VelkScriptRoot::closeAndRemoveSplashScreen() {
  for (DeclarativeDialog* dialog : _dialogs) {
    if (dialog->qmlPath().endsWith("SplashScreen.qml", Qt::CaseInsensitive)) {
      dialog->close();
      return;
    }
  }
}

DeclarativeMessageBox* VelkScriptRoot::createMessageBox(const QString& type, const QString& title,
                                                        const QString& message,
                                                        const QList<MessageBoxButton>& buttons) {
  return createMessageBox(type, title, message, buttons, QString());
}

// Builds, lists and shows the box, then returns without waiting for an answer; the pointer stays
// valid only until the box deletes itself, so callers connect to it straight away.
DeclarativeMessageBox* VelkScriptRoot::createMessageBox(const QString& type, const QString& title,
                                                        const QString& message, const QList<MessageBoxButton>& buttons,
                                                        const QString& customQml) {
  StateMap* map = _stateMap.get();
  if (!map) {
    return nullptr;
  }
  const QString file = skinFilePath(customQml.isEmpty() ? QString("MessageBox.qml") : customQml);
  qDebug() << "Creating new MessageBox ...";
  auto* box = new DeclarativeMessageBox(nullptr, this, map, file, type, title, message, buttons);
  // A box handed to a script stays the panel's: it deletes itself once finished, never by the
  // script engine's collector.
  QQmlEngine::setObjectOwnership(box, QQmlEngine::CppOwnership);
  // The signal comes from the QObject destructor, when the derived part is already gone. That is
  // why the list holds QObject pointers and removeMessageBox only compares the address.
  connect(box, &QObject::destroyed, this, &VelkScriptRoot::removeMessageBox);
  _messageBoxes.append(box);
  box->show();
  return box;
}

// Builds the single button and leaves the rest to createMessageBox; an empty qml therefore selects
// "MessageBox.qml".
void VelkScriptRoot::createSimpleMessageBox(const QString& type, const QString&, const QString& message,
                                            const QString& qml) {
  QList<QKeySequence> keys;
  // The keys are translated too, so that a language can choose its own.
  for (const char* key : {"C", "ENTER", "RETURN"}) {
    // Without a translation translate() returns the source text, giving C, Enter (the keypad key)
    // and Return (the main key). A translation must itself be text that QKeySequence can parse.
    keys.append(QKeySequence(QCoreApplication::translate("VelkGUI", key, "This key is to accept the message box")));
  }
  const MessageBoxButton close(QCoreApplication::translate("VelkGUI", "Close"), keys, 1);
  if (DeclarativeMessageBox* box =
          createMessageBox(type, QCoreApplication::translate("VelkGUI", "Warning"), message, {close}, qml)) {
    box->show();
  }
}

void VelkScriptRoot::removeMessageBox(QObject* messageBox) {
  const bool found = _messageBoxes.removeOne(messageBox);
  qDebug() << "GUI: void __thiscall VelkScriptRoot::removeMessageBox(class QObject *)" << found;
}
