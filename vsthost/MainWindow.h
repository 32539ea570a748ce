#pragma once

#include "vsthost/PluginUi.h"

#include <QWidget>

namespace Velk {

class Plugin;

// The plug-in window. For now a titled window that stays hidden: it records what the engine wants
// shown, and the wait dialog always answers "Wait".
class MainWindow : public QWidget, public PluginUi {
  Q_OBJECT

public:
  MainWindow(Plugin* plugin, QWidget* parent);

  void updateLearnPrompt() override {}
  void parameterChanged(int) override {}
  void resizeEditor(int, int) override {}
  void setWindowShown(bool shown) override { _shown = shown; }
  bool isWindowShown() const override { return _shown; }
  bool showWaitDialog() override { return true; }
  void acceptWaitDialog() override {}

private:
  bool _shown = false;
};

}  // namespace Velk
