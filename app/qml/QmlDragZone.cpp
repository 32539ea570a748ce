#include "app/qml/QmlDragZone.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QQuickWidget>
#include <QQuickWindow>
#include <cmath>

#include "app/panel/GuiHelpers.h"
#include "app/qml/QmlDropZone.h"

QmlDragZone::QmlDragZone(QQuickItem* parent) : QQuickItem(parent) {
  setAcceptedMouseButtons(Qt::LeftButton);
}

QmlDragZone::~QmlDragZone() = default;

void QmlDragZone::setDragItem(QQuickItem* item) {
  _dragItem = item;
}

void QmlDragZone::setDeckIndex(int index) {
  _deckIndex = index;
  emit deckIndexChanged();
}

void QmlDragZone::setAllowDrag(bool allow) {
  _allowDrag = allow;
}

void QmlDragZone::mousePressEvent(QMouseEvent* event) {
  // Kept either way, so that the items below never see a press on the zone.
  event->accept();
  _held = _canDrag();
  _pressPosition = event->localPos();
}

void QmlDragZone::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
  if (!_held || !_canDrag())
    return;
  const qreal distance = (event->localPos() - _pressPosition).manhattanLength();
  if (distance < QApplication::startDragDistance())
    return;
  _held = false;
  _drag();
}

void QmlDragZone::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  _held = false;
}

void QmlDragZone::mouseUngrabEvent() {
  _held = false;
}

void QmlDragZone::_drag() {
  // The item's size truncated, so that the hot spot falls on whole pixels.
  const QSize size(int(_dragItem->width()), int(_dragItem->height()));
  const QPointer<QmlDragZone> self(this);
  const QImage picture = size.isEmpty() ? QImage() : Velk::awaitItemTree(_dragItem, size);
  // The skin may have destroyed the zone, or taken its drag away, while the picture was drawn.
  if (!self || !_canDrag())
    return;
  auto* drag = new QDrag(_dragSource());  // the drag manager deletes it once the loop ends
  auto* data = new QMimeData;
  data->setData(QmlDropZone::kDeckFormat, QmlDropZone::deckPayload(_deckIndex));
  drag->setMimeData(data);
  if (!picture.isNull()) {
    drag->setPixmap(QPixmap::fromImage(picture));
    // The hand holds the picture at the middle of its bottom edge.
    drag->setHotSpot(QPoint(picture.width() / 2, picture.height()));
  }
  drag->exec(Qt::CopyAction | Qt::MoveAction);
  // The drag loop ate the release: let go of the mouse so the next press starts afresh. The skin
  // may have destroyed the zone meanwhile.
  if (self && self->window() && self->window()->mouseGrabberItem() == self)
    self->ungrabMouse();
}

QObject* QmlDragZone::_dragSource() const {
  QQuickWindow* shown = window();
  for (QWidget* widget : QApplication::allWidgets())
    if (auto* view = qobject_cast<QQuickWidget*>(widget); view && view->quickWindow() == shown)
      return view;
  return shown;
}
