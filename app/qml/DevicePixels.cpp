#include "app/qml/DevicePixels.h"

#include <QPainter>
#include <QQuickPaintedItem>
#include <QQuickWindow>
#include <cmath>

DevicePixels::DevicePixels(QQuickItem* item) : QObject(item), _item(item) {
  connect(item, &QQuickItem::widthChanged, this, &DevicePixels::_follow);
  connect(item, &QQuickItem::heightChanged, this, &DevicePixels::_follow);
  if (auto* painted = qobject_cast<QQuickPaintedItem*>(item))
    connect(painted, &QQuickPaintedItem::contentsSizeChanged, this, &DevicePixels::_follow);
  _follow();
}

qreal DevicePixels::itemScale() const {
  qreal scale = 1.0;
  for (const QQuickItem* item = _item; item; item = item->parentItem())
    scale *= std::abs(item->scale());
  return scale;
}

qreal DevicePixels::viewScale() const {
  return itemScale() * (_item->window() ? _item->window()->effectiveDevicePixelRatio() : 1.0);
}

QPointF DevicePixels::drawAtDevicePixels(QPainter* painter) {
  const QTransform transform = painter->combinedTransform();
  const QPointF scale(transform.m11(), transform.m22());
  if (scale.x() != 0 && scale.y() != 0)
    painter->scale(1 / scale.x(), 1 / scale.y());
  return scale;
}

void DevicePixels::_follow() {
  // Any item of the chain may get a new scale or a new parent; a new parent changes the chain, so
  // the connections are made again from scratch.
  for (const QMetaObject::Connection& connection : qAsConst(_connections))
    disconnect(connection);
  _connections.clear();
  for (QQuickItem* item = _item; item; item = item->parentItem()) {
    _connections.append(connect(item, &QQuickItem::scaleChanged, this, &DevicePixels::_follow));
    _connections.append(connect(item, &QQuickItem::parentChanged, this, &DevicePixels::_follow));
  }

  const qreal scale = itemScale();
  if (scale != _itemScale) {
    _itemScale = scale;
    emit scaleChanged();
  }
  auto* painted = qobject_cast<QQuickPaintedItem*>(_item);
  if (!painted)
    return;
  // The contents may reach beyond the item (a text wider than its label).
  const QRectF contents = painted->contentsBoundingRect();
  const QSize scaled(qRound(contents.width() * scale), qRound(contents.height() * scale));
  // An empty texture size lets the painted item fall back to its own size.
  const QSize textureSize = scaled.width() > 0 && scaled.height() > 0 ? scaled : QSize();
  if (textureSize != painted->textureSize()) {
    painted->setTextureSize(textureSize);
    painted->update();
  }
}
