/*
 * Answers the window's dialog requests with Qt's static functions, which return only once the user
 * has closed the dialog. MainWindow calls them through a pointer to the base class, so another
 * implementation can take their place.
 */
#include "vsthost/HostDialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace Velk {

QString HostDialogs::getOpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                                     const QString& filter) {
  return QFileDialog::getOpenFileName(parent, caption, folder, filter);
}

QString HostDialogs::getSaveFileName(QWidget* parent, const QString& caption, const QString& folder,
                                     const QString& filter) {
  return QFileDialog::getSaveFileName(parent, caption, folder, filter);
}

void HostDialogs::warning(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox::warning(parent, title, text, QMessageBox::Ok);
}

}  // namespace Velk
