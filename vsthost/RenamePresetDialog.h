#pragma once

#include <QEventLoop>
#include <QString>
#include <QWidget>

#include <memory>

namespace Ui {
class RenamePresetDialog;
}

namespace Velk {

// Asks for a new name of the plug-in's current program. A window of its own that blocks its
// parent while it runs its own event loop, so the plug-in's timers keep firing meanwhile. Main
// thread.
class RenamePresetDialog : public QWidget {
  Q_OBJECT

public:
  explicit RenamePresetDialog(QWidget* parent);
  ~RenamePresetDialog() override;

  // Shows the dialog with `name` and returns once it is answered: 1 for OK, 0 for Cancel.
  int exec(const QString& name);
  // The entered name without blanks at either end; meaningful after exec returned 1.
  QString name() const { return _checkedName; }

public slots:
  void accept();
  void reject();

protected:
  void keyPressEvent(QKeyEvent* event) override;
  // Closing the window answers Cancel: a hidden dialog whose loop still ran would leave the
  // rename, and the key forwarding it switched off, waiting for good.
  void closeEvent(QCloseEvent* event) override;

private slots:
  void _checkName();

private:
  std::unique_ptr<Ui::RenamePresetDialog> _ui;
  QString _initialName;
  QString _checkedName;
  QEventLoop _loop;
  int _result = 0;
};

}  // namespace Velk
