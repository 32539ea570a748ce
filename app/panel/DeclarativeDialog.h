#pragma once
// A frameless dialog whose contents are a QML file of the skin, shown in its own QML view. The QML
// reaches the dialog ("Dialog", "Window"), the context object ("Velk"), its title ("Title") and the
// object that opened it ("Caller"), and sizes the window itself through adjustSize. Escape closes
// it (finished(0)); it deletes itself once closed. While it is shown and active, the keyboard state
// "Dialog" is raised.
//
// Threads: GUI thread.

#include <QDialog>
#include <QString>
#include <QVariant>

#include "app/panel/KeyboardStateHandle.h"

class VelkDeclarativeView;
class VelkScriptRoot;

class DeclarativeDialog : public QDialog {
  Q_OBJECT
public:
  DeclarativeDialog(QWidget* parent, VelkScriptRoot* root, const QString& qmlPath, bool modal, const QString& title,
                    QObject* caller, bool show);
  ~DeclarativeDialog() override;

  /// Loads the QML file into the view and shows the view; the creator shows the window.
  void loadAndShow();
  QString qmlPath() const { return _qmlPath; }
  void setCaller(QObject* caller);
  /// Sets the QML's "Title"; the window title stays.
  void setTitle(const QString& title);
  VelkDeclarativeView* view() const { return _view; }

signals:
  /// Emitted first thing in the destructor.
  void killMe(DeclarativeDialog* me);

public slots:
  void adjustSize(int newWidth, int newHeight);

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;
  void setContextProperty(const QString& name, const QVariant& value);

  VelkScriptRoot* const _root;

private:
  VelkDeclarativeView* _view;
  QString _qmlPath;
  KeyboardStateHandle _keyboardState;
};
