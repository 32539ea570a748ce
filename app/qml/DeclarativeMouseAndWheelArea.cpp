/*
 * Accepts wheel events and reports each as one signed number.
 */
#include "app/qml/DeclarativeMouseAndWheelArea.h"

#include <QWheelEvent>

DeclarativeMouseAndWheelArea::DeclarativeMouseAndWheelArea(QQuickItem* parent) : QQuickMouseArea(parent) {}

void DeclarativeMouseAndWheelArea::wheelEvent(QWheelEvent* event) {
  const QPoint angle = event->angleDelta();
  event->accept();
  // The vertical angle wins: (30, 120) reports 120, (30, 0) reports 30.
  emit wheel(angle.y() != 0 ? angle.y() : angle.x(), event->modifiers());
}
