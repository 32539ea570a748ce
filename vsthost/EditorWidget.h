#pragma once

#include <QWidget>

namespace Velk {

class Plugin;

// The native window the plug-in's own editor draws into: its X window is handed to the plug-in,
// which makes its child window on it. It paints nothing itself. Main thread.
class EditorWidget : public QWidget {
  Q_OBJECT

public:
  explicit EditorWidget(Plugin* plugin);

public slots:
  // Gives the plug-in's editor its idle call, in which it redraws what changed.
  void updateEditor();

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  Plugin* const _plugin;
};

}  // namespace Velk
