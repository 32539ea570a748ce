#pragma once
// How the painted items of the skin stay sharp at any scale: an item's texture holds one texel per
// device pixel, that is its size times the scale at which the window shows it (the window's device
// pixel ratio, which the painted item applies itself, times the item's own and its ancestors'
// scale, which this class follows). The painter handed to paint() then carries that scale, and an
// item that draws pixel-exact undoes it with drawAtDevicePixels and draws at device size.
//
// Threads: GUI thread (the panel's QQuickWidget renders there).

#include <QMetaObject>
#include <QObject>
#include <QPointF>
#include <QVector>

class QPainter;
class QQuickPaintedItem;

class DevicePixels : public QObject {
  Q_OBJECT
public:
  /// Follows the item's scale, its ancestors' scales and its size from now on.
  explicit DevicePixels(QQuickPaintedItem* item);

  /// The product of the item's scale and its ancestors' scales.
  qreal itemScale() const;

  /// Reads the painter's horizontal and vertical scale (m11, m22 of its combined transform), scales
  /// the painter by their inverse, so that one unit is one device pixel, and returns them.
  static QPointF drawAtDevicePixels(QPainter* painter);

private:
  void _follow();

  QQuickPaintedItem* const _item;
  QVector<QMetaObject::Connection> _connections;
};
