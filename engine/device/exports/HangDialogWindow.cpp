// The engine library's hang window: the hang dialog with the texts the engine gives it. Registered
// when the library is loaded, so that the engine core (which has no widgets) can show it.

#include "common/widgets/HangDialog.h"
#include "engine/object/HangWindow.h"

namespace {

class HangDialogWindow : public HangWindow {
public:
  HangDialogWindow(const QString& title, const QString& text) {
    _dialog.setWindowTitle(title);
    _dialog.setText(text);
    connect(&_dialog, &Velk::HangDialog::aborted, this, &HangWindow::aborted);
  }

  void startWaiting(int elapsedMs) override {
    _dialog.setElapsedTime(elapsedMs);
    _dialog.startWaiting();
  }
  void stopWaiting() override { _dialog.stopWaiting(); }

private:
  Velk::HangDialog _dialog;
};

HangWindow* createHangDialogWindow(const QString& title, const QString& text) {
  return new HangDialogWindow(title, text);
}

const bool registered = (HangWindow::setFactory(&createHangDialogWindow), true);

}  // namespace
