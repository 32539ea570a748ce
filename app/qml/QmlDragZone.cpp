#include "app/qml/QmlDragZone.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QQuickItemGrabResult>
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
  _reset();
  if (!_canDrag())
    return;
  _pressPosition = event->localPos();
  _held = true;
  // The item's size truncated, so that the hot spot falls on whole pixels.
  const QSize size(int(_dragItem->width()), int(_dragItem->height()));
  if (!size.isEmpty())
    _picture = Velk::grabItemTree(_dragItem, size);
  if (_picture) {
    const QWeakPointer<QQuickItemGrabResult> grab = _picture;
    QObject::connect(
        _picture.data(), &QQuickItemGrabResult::ready, this,
        [this, grab] {
          if (!_picture || grab.toStrongRef() != _picture)
            return;  // the picture of an earlier press
          _pictureReady = true;
          _startWhenReady();
        },
        Qt::QueuedConnection);  // the drag loop must not run inside the renderer's signal
  } else {
    _pictureReady = true;  // nothing to show: the drag goes without a picture
  }
}

void QmlDragZone::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
  if (!_held || !_canDrag())
    return;
  const qreal distance = (event->localPos() - _pressPosition).manhattanLength();
  if (distance < QApplication::startDragDistance())
    return;
  _farEnough = true;
  _startWhenReady();
}

void QmlDragZone::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  _reset();
}

void QmlDragZone::mouseUngrabEvent() {
  _reset();
}

void QmlDragZone::_startWhenReady() {
  if (!_held || !_farEnough || !_pictureReady)
    return;
  const QImage picture = _picture ? _picture->image() : QImage();
  _reset();
  if (_canDrag())
    _drag(picture);
}

void QmlDragZone::_drag(const QImage& picture) {
  QObject* source = _dragSource();
  auto* drag = new QDrag(source);  // the drag manager deletes it once the loop ends
  auto* data = new QMimeData;
  data->setData(QmlDropZone::kDeckFormat, QmlDropZone::deckPayload(_deckIndex));
  drag->setMimeData(data);
  if (!picture.isNull()) {
    drag->setPixmap(QPixmap::fromImage(picture));
    // The hand holds the picture at the middle of its bottom edge.
    drag->setHotSpot(QPoint(picture.width() / 2, picture.height()));
  }
  const QPointer<QmlDragZone> self(this);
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

void QmlDragZone::_reset() {
  _held = false;
  _farEnough = false;
  _pictureReady = false;
  _picture.reset();
}
