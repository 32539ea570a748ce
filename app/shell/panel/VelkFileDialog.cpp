/*
 * Runs the open-file dialog over the active window and hands its result to finished, with a
 * translated default title when the caption is empty.
 */
#include "app/shell/panel/VelkFileDialog.h"

#include <QApplication>
#include <QCoreApplication>

#include "app/shell/panel/DialogProvider.h"

void VelkFileDialog::getOpenFileName() {
  const QString shown = caption.isEmpty() ? QCoreApplication::translate("VelkGUI", "Open File") : caption;
  emit finished(DialogProvider::instance()->getOpenFileName(QApplication::activeWindow(), shown, folder, filter));
}
