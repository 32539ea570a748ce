/*
 * Gives the plug-in's editor a native window to live in and passes idle calls on to the effect
 * through `Plugin::dispatch`.
 */
#include "vsthost/EditorWidget.h"

#include "vsthost/Plugin.h"
#include "vsthost/VstAbi.h"

namespace Velk {

EditorWidget::EditorWidget(Plugin* plugin) : _plugin(plugin) {
  setObjectName(QStringLiteral("EditorWidget"));
  setAttribute(Qt::WA_NativeWindow);
}

void EditorWidget::updateEditor() {
  _plugin->dispatch(effEditIdle);
}

void EditorWidget::paintEvent(QPaintEvent*) {}

}  // namespace Velk
