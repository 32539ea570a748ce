#include "vsthost/MainWindow.h"

#include "vsthost/Plugin.h"

namespace Velk {

MainWindow::MainWindow(Plugin* plugin, QWidget* parent) : QWidget(parent, Qt::Tool) {
  // An editor size the effect asked for while it was being made.
  const auto [width, height] = plugin->takePendingEditorSize();
  if (width > 0 && height > 0)
    resize(width, height);
}

}  // namespace Velk
