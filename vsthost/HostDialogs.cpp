#include "vsthost/HostDialogs.h"

#include <QMessageBox>

namespace Velk {

QString HostDialogs::getOpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                                     const QString& filter, QFileDialog::Options options) {
  return QFileDialog::getOpenFileName(parent, caption, folder, filter, nullptr, options);
}

QString HostDialogs::getSaveFileName(QWidget* parent, const QString& caption, const QString& folder,
                                     const QString& filter, QFileDialog::Options options) {
  return QFileDialog::getSaveFileName(parent, caption, folder, filter, nullptr, options);
}

void HostDialogs::warning(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox::warning(parent, title, text, QMessageBox::Ok);
}

}  // namespace Velk
