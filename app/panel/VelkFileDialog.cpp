/*
 * Runs the application's open-file dialog over the active window, under a translated default title
 * when no caption is set.
 */
#include "app/panel/VelkFileDialog.h"

#include <QApplication>
#include <QCoreApplication>

#include "app/panel/DialogProvider.h"

void VelkFileDialog::getOpenFileName() {
  const QString shown = caption.isEmpty() ? QCoreApplication::translate("VelkGUI", "Open File") : caption;
  emit finished(DialogProvider::instance()->getOpenFileName(QApplication::activeWindow(), shown, folder, filter));
}
