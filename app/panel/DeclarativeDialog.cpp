/*
 * Hosts one QML view that fills a frameless dialog and ties the window's events to it. The
 * constructor publishes the context properties, then either loads at once or leaves loadAndShow to
 * a derived class that has more properties to set. Show, hide and activation events drive the
 * keyboard state, and closing deletes the object, so it must live on the heap.
 */
#include "app/panel/DeclarativeDialog.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QQmlContext>
#include <QUrl>

#include "app/panel/VelkDeclarativeView.h"
#include "app/panel/VelkScriptRoot.h"

DeclarativeDialog::DeclarativeDialog(QWidget* parent, VelkScriptRoot* root, const QString& qmlPath, bool modal,
                                     const QString& title, QObject* caller, bool show)
    : QDialog(parent, Qt::CustomizeWindowHint | Qt::FramelessWindowHint),
      _root(root),
      _qmlPath(qmlPath),
      _keyboardState(KeyboardStateHandle::create("Dialog", root)) {
  setModal(modal);
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(title);
  _view = new VelkDeclarativeView(root, this);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(_view);
  // The QML sees all of these already while its file loads.
  setContextProperty("Dialog", QVariant::fromValue<QObject*>(this));
  setContextProperty("Window", QVariant::fromValue<QObject*>(this));
  setContextProperty("Title", title);
  setContextProperty("Caller", QVariant::fromValue<QObject*>(caller));
  if (show) {
    loadAndShow();
  }
}

DeclarativeDialog::~DeclarativeDialog() {
  emit killMe(this);
  // Deleted here rather than with the other child widgets, so that the QML goes while the "Dialog"
  // object it refers to is still a DeclarativeDialog.
  delete _view;
}

void DeclarativeDialog::setContextProperty(const QString& name, const QVariant& value) {
  _view->rootContext()->setContextProperty(name, value);
}

void DeclarativeDialog::loadAndShow() {
  _view->setResizeMode(QQuickWidget::SizeRootObjectToView);
  _view->setSource(QUrl::fromLocalFile(_qmlPath));
  _view->show();
  _view->setFocusPolicy(Qt::StrongFocus);
}

void DeclarativeDialog::setCaller(QObject* caller) {
  setContextProperty("Caller", QVariant::fromValue(caller));
}

void DeclarativeDialog::setTitle(const QString& title) {
  setContextProperty("Title", title);
}

// Hides QWidget's adjustSize() without arguments for calls through this type.
void DeclarativeDialog::adjustSize(int newWidth, int newHeight) {
  resize(newWidth, newHeight);
}

void DeclarativeDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    close();
  } else {
    // QDialog's own handler is not called, so Return does not click a default button.
    event->ignore();
  }
}

void DeclarativeDialog::showEvent(QShowEvent* event) {
  _keyboardState.raise();
  QDialog::showEvent(event);
}

void DeclarativeDialog::hideEvent(QHideEvent* event) {
  _keyboardState.reset();
  QDialog::hideEvent(event);
}

void DeclarativeDialog::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange) {
    _keyboardState.setRaised(isActiveWindow());
  }
  QDialog::changeEvent(event);
}
