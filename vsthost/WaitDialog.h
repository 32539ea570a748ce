#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class WaitDialog;
}

namespace Velk {

// Tells the user that the engine stopped answering: "Wait" (accepted) keeps the plug-in host
// running, anything else ends it. Main thread.
class WaitDialog : public QDialog {
  Q_OBJECT

public:
  explicit WaitDialog(QWidget* parent);
  ~WaitDialog() override;

private:
  std::unique_ptr<Ui::WaitDialog> _ui;
};

}  // namespace Velk
