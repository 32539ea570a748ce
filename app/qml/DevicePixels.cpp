#include "app/qml/DevicePixels.h"

#include <QPaintEngine>
#include <QPainter>
#include <QQuickPaintedItem>
#include <QQuickWindow>
#include <algorithm>
#include <cmath>

DevicePixels::DevicePixels(QQuickItem* item) : QObject(item), _item(item) {
  connect(item, &QQuickItem::widthChanged, this, &DevicePixels::_follow);
  connect(item, &QQuickItem::heightChanged, this, &DevicePixels::_follow);
  if (auto* painted = qobject_cast<QQuickPaintedItem*>(item))
    connect(painted, &QQuickPaintedItem::contentsSizeChanged, this, &DevicePixels::_follow);
  _relink(nullptr);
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

void DevicePixels::clipToDevice(QPainter* painter) {
  if (painter->hasClipping() || !painter->paintEngine() || painter->paintEngine()->type() != QPaintEngine::Raster)
    return;
  // The rectangle is taken in device coordinates, whatever the painter's transforms.
  const bool world = painter->worldMatrixEnabled();
  const bool view = painter->viewTransformEnabled();
  painter->setWorldMatrixEnabled(false);
  painter->setViewTransformEnabled(false);
  painter->setClipRect(QRect(0, 0, painter->device()->width(), painter->device()->height()));
  painter->setViewTransformEnabled(view);
  painter->setWorldMatrixEnabled(world);
}

void DevicePixels::_relink(QQuickItem* changed) {
  // Any item of the chain may get a new scale or a new parent; a new parent changes the chain above
  // that item only, so the links up to it stay. Loading a skin reparents its items many times.
  int kept = 0;
  while (kept < _chain.size() && _chain[kept].item != changed)
    ++kept;
  kept = changed ? std::min(kept + 1, int(_chain.size())) : 0;
  for (int i = kept; i < _chain.size(); ++i) {
    disconnect(_chain[i].scale);
    disconnect(_chain[i].parent);
  }
  _chain.resize(kept);
  QQuickItem* next = _chain.isEmpty() ? _item : _chain.last().item->parentItem();
  for (QQuickItem* item = next; item; item = item->parentItem())
    _chain.append({item, connect(item, &QQuickItem::scaleChanged, this, &DevicePixels::_follow),
                   connect(item, &QQuickItem::parentChanged, this, [this, item] { _relink(item); })});
  _follow();
}

void DevicePixels::_follow() {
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
