/*
 * Repaints from the view's own list of frame times and keeps no copy, so the view must outlive
 * this window.
 */
#include "app/panel/MSDisplay.h"

#include <QPainter>

#include "app/panel/VelkDeclarativeView.h"

MSDisplay::MSDisplay(VelkDeclarativeView* view) : QWidget(nullptr), _view(view) {
  setWindowTitle("Velk - MS Graph");
  setGeometry(50, 50, VelkDeclarativeView::kRenderTimeCount, 200);
}

void MSDisplay::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(Qt::black);
  const auto& times = _view->renderTimes();
  for (int i = 0; i < VelkDeclarativeView::kRenderTimeCount; ++i) {
    // Times are in seconds: 0.0167 becomes 16.7 and is cut to 16 pixels.
    painter.drawLine(i, 0, i, int(times[i] * 1000));
  }
}
