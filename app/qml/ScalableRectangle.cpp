#include "app/qml/ScalableRectangle.h"

#include <QtQuick/private/qsgadaptationlayer_p.h>

#include "app/qml/DevicePixels.h"

ScalableRectangle::ScalableRectangle(QQuickItem* parent)
    : QQuickRectangle(parent), _devicePixels(new DevicePixels(this)) {
  connect(_devicePixels, &DevicePixels::scaleChanged, this, &QQuickItem::update);
}

void ScalableRectangle::setToolTipText(const QString& text) {
  if (text == _toolTipText)
    return;
  _toolTipText = text;
  emit toolTipTextChanged();
}

void ScalableRectangle::setDescaleBorder(bool descale) {
  _descaleBorder = descale;
  emit descaleBorderChanged();
  update();
}

QSGNode* ScalableRectangle::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) {
  QSGNode* node = QQuickRectangle::updatePaintNode(oldNode, data);
  QQuickPen* pen = border();
  const qreal scale = _devicePixels->viewScale();
  if (node && !_descaleBorder && pen->isValid() && scale != 1.0) {
    // The node draws in item units, which the view scales: a pen of width / scale keeps the
    // border's device pixels. Aligning would round that pen to whole item units again.
    auto* rectangle = static_cast<QSGInternalRectangleNode*>(node);
    rectangle->setPenWidth(pen->width() / scale);
    rectangle->setAligned(false);
    rectangle->update();
  }
  return node;
}

void ScalableRectangle::itemChange(ItemChange change, const ItemChangeData& value) {
  if (change == ItemDevicePixelRatioHasChanged)
    update();
  QQuickRectangle::itemChange(change, value);
}
