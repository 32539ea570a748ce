#pragma once
// A small object through which QML or a component runs an open-file dialog and hears the chosen
// file by signal. Its user sets folder, filter and caption directly.
//
// Threads: GUI thread.

#include <QObject>
#include <QString>

class VelkFileDialog : public QObject {
  Q_OBJECT
public:
  explicit VelkFileDialog(QObject* parent) : QObject(parent) {}

  /// Runs the modal dialog, then emits finished with the chosen path (empty when cancelled).
  void getOpenFileName();

  QString folder;
  QString filter;
  QString caption;

signals:
  void finished(const QString& fileSelected);
};
