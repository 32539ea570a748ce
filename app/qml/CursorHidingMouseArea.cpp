#include "app/qml/CursorHidingMouseArea.h"

#include <QtGui/private/qguiapplication_p.h>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>

namespace {

/// Puts the cursor at the screen point. Qt drops a mouse move at the place of the one before, and
/// the warp's own move may never come (the X connection folds it into the next one): without
/// telling Qt, the second of two equal steps away from the pin would be lost.
void warpTo(const QPoint& at) {
  QCursor::setPos(at);
  QGuiApplicationPrivate::lastCursorPosition = at;
}

}  // namespace

CursorHidingMouseArea::CursorHidingMouseArea(QQuickItem* parent) : DeclarativeMouseAndWheelArea(parent) {
  setAcceptedButtons(Qt::LeftButton | Qt::RightButton);
}

void CursorHidingMouseArea::setAxis(const QString& axis) {
  _axis = axis == "XAxis" || axis == "YAxis" ? axis : QString("XYAxis");
}

void CursorHidingMouseArea::mousePressEvent(QMouseEvent* event) {
  // Learning comes before the enabled test: a disabled control can still be assigned.
  if (event->buttons() == Qt::RightButton) {
    emit learn();
    QQuickItem::mousePressEvent(event);  // ignores it: the items below may take it
    return;
  }
  if (!isEnabled())
    return;
  setCursor(Qt::BlankCursor);
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  warpTo(QPoint(screen.width() / 2, screen.height() / 2));
  _pin = QCursor::pos();
  _pressPosition = event->screenPos().toPoint();
  _pinned = true;
  QQuickMouseArea::mousePressEvent(event);
  event->accept();
}

void CursorHidingMouseArea::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->screenPos().toPoint();
  // Putting the cursor back at the pin brings a move to the pin itself, which moves nothing.
  if (_pinned && at != _pin) {
    warpTo(_pin);
    const int dx = at.x() - _pin.x();
    const int dy = _pin.y() - at.y();
    const int along = _axis == "XAxis" ? dx : _axis == "YAxis" ? dy : dx + dy;
    const float distance = along * 0.5f;
    if (distance != 0)
      emit moved(distance);
  }
  QQuickMouseArea::mouseMoveEvent(event);
}

void CursorHidingMouseArea::mouseReleaseEvent(QMouseEvent* event) {
  if (_pinned) {
    _pinned = false;
    warpTo(_pressPosition);
    setCursor(Qt::ArrowCursor);
  }
  QQuickMouseArea::mouseReleaseEvent(event);
}

void CursorHidingMouseArea::mouseUngrabEvent() {
  // Without the release the area would stay pinned with a blank cursor until some later release.
  if (_pinned) {
    _pinned = false;
    setCursor(Qt::ArrowCursor);
  }
  QQuickMouseArea::mouseUngrabEvent();
}
