#pragma once
// What the benchmarks that draw the whole Default skin share: its main window as the panel shows
// it, 1280 x 800 with the view filling it inside the window's margins.

#include <QRect>
#include <QString>
#include <QUrl>
#include <QVBoxLayout>

#include "app/panel/ResizeableWidget.h"
#include "app/panel/VelkDeclarativeView.h"
#include "app/panel/VelkScriptRoot.h"

namespace SkinBench {

/// The skin folder's main file in the window, shown; null when the skin does not load (the window
/// owns the view).
inline VelkDeclarativeView* showMainSkin(ResizeableWidget& window, VelkScriptRoot& root, const QString& skin) {
  window.restoreNormalGeometry(QRect(0, 0, 1280, 800));
  window.setWindowStateIndex(ResizeableWidget::Normal);
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(4, 4, 4, 4);
  auto* view = new VelkDeclarativeView(&root, &window);
  layout->addWidget(view);
  view->setResizeMode(QQuickWidget::SizeRootObjectToView);
  view->setSource(QUrl::fromLocalFile(skin + "/Velk.qml"));
  if (view->status() != QQuickWidget::Ready)
    return nullptr;
  window.show();
  return view;
}

}  // namespace SkinBench
