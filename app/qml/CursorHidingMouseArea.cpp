#include "app/qml/CursorHidingMouseArea.h"

#include <QtGui/private/qguiapplication_p.h>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>

namespace {

/// When Qt is told where the cursor went after a warp.
enum class Tell { Now, AfterThisEvent };

/// Puts the cursor at the screen point and tells Qt so. Qt drops a mouse move at the place of the
/// one before, and it forgets a double click once a move goes far from the first press; the warp's
/// own move may come late or never (the X connection folds it into the next one). Told, Qt takes
/// the warp's move for no move, and the next move of the same size from the pin still counts.
/// A move may be one Qt made itself before a press or release that comes elsewhere: Qt then still
/// compares that event's place with the last one, and hears of the warp only after it.
void warpTo(const QPoint& at, Tell tell) {
  QCursor::setPos(at);
  if (tell == Tell::Now)
    QGuiApplicationPrivate::lastCursorPosition = at;
  else
    QTimer::singleShot(0, QGuiApplication::instance(), [at] { QGuiApplicationPrivate::lastCursorPosition = at; });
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
  // The cursor goes to the pin at the first move, not at the press: a click or a double click that
  // does not move leaves no warp behind, whose late move would make Qt forget the double click.
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  _pin = QPoint(screen.width() / 2, screen.height() / 2);
  _pressPosition = event->screenPos().toPoint();
  _pinned = true;
  _warped = false;
  QQuickMouseArea::mousePressEvent(event);
  event->accept();
}

void CursorHidingMouseArea::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->screenPos().toPoint();
  // Putting the cursor at the pin brings a move to the pin itself, which moves nothing.
  const QPoint from = _warped ? _pin : _pressPosition;
  if (_pinned && at != from) {
    warpTo(_pin, Tell::AfterThisEvent);
    _warped = true;
    const int dx = at.x() - from.x();
    const int dy = from.y() - at.y();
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
    if (_warped)
      warpTo(_pressPosition, Tell::Now);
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
