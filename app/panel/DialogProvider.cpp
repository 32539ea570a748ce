/*
 * Forwards each request to Qt's static dialog functions, which block in an event loop of their own
 * until the user answers. Callers reach the virtual methods through instance, so an installed
 * provider takes over from the next instance call on.
 */
#include "app/panel/DialogProvider.h"

#include <QFileDialog>
#include <QFontDialog>
#include <QInputDialog>

namespace {
DialogProvider* installed = nullptr;  // GUI thread
}

QString DialogProvider::getOpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                                        const QString& filter) {
  return QFileDialog::getOpenFileName(parent, caption, folder, filter);
}

QString DialogProvider::getSaveFileName(QWidget* parent, const QString& caption, const QString& folder,
                                        const QString& filter) {
  return QFileDialog::getSaveFileName(parent, caption, folder, filter);
}

QString DialogProvider::getExistingDirectory(QWidget* parent, const QString& caption, const QString& folder) {
  return QFileDialog::getExistingDirectory(parent, caption, folder, QFileDialog::ShowDirsOnly);
}

QString DialogProvider::getText(QWidget* parent, const QString& title, bool* accepted) {
  return QInputDialog::getText(parent, title, QString(), QLineEdit::Normal, QString(), accepted);
}

QFont DialogProvider::getFont(QWidget* parent, const QFont& initial, bool* accepted) {
  // On cancel Qt returns initial, so the result is a usable font either way.
  return QFontDialog::getFont(accepted, initial, parent, QString(), QFontDialog::DontUseNativeDialog);
}

DialogProvider* DialogProvider::instance() {
  static DialogProvider qtDialogs;
  return installed ? installed : &qtDialogs;
}

void DialogProvider::install(DialogProvider* provider) {
  // Only the pointer is kept, so a provider must be replaced, or reset with null, before it is
  // destroyed.
  installed = provider;
}
