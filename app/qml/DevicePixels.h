#pragma once
// How the skin's items stay sharp at any scale: the scale at which the window shows an item is the
// window's device pixel ratio times the item's own and its ancestors' scale, and this class follows
// the latter. A painted item's texture then holds one texel per device pixel (its size, or its
// contents' size where they reach beyond it, times that scale; the painted item applies the device
// pixel ratio itself), so the painter handed to paint()
// carries the scale, and an item that draws pixel-exact undoes it with drawAtDevicePixels and draws
// at device size. Items drawn by the scene graph read viewScale for what must stay in device pixels.
//
// Threads: GUI thread (the panel's QQuickWidget renders there).

#include <QMetaObject>
#include <QObject>
#include <QPointF>
#include <QVector>

class QPainter;
class QQuickItem;

class DevicePixels : public QObject {
  Q_OBJECT
public:
  /// Follows the item's scale, its ancestors' scales and its size from now on; sizes the texture
  /// of a painted item.
  explicit DevicePixels(QQuickItem* item);

  /// The product of the item's scale and its ancestors' scales.
  qreal itemScale() const;
  /// The item's scale times its window's device pixel ratio; the item scale alone without a window.
  qreal viewScale() const;

  /// Reads the painter's horizontal and vertical scale (m11, m22 of its combined transform), scales
  /// the painter by their inverse, so that one unit is one device pixel, and returns them.
  static QPointF drawAtDevicePixels(QPainter* painter);
  /// Clips an unclipped raster painter to its whole device, which keeps every pixel it draws: Qt's
  /// raster engine writes an aliased line's pixels straight into the image only under a rectangular
  /// clip, and without one blends each pixel as a span of its own, at twice the cost.
  static void clipToDevice(QPainter* painter);

signals:
  /// The item scale changed.
  void scaleChanged();

private:
  /// An item of the chain from the item up to its top ancestor, with the connections to it.
  struct Link {
    QQuickItem* item;
    QMetaObject::Connection scale;
    QMetaObject::Connection parent;
  };
  /// Follows the chain anew above the link's item, whose parent changed, keeping the links below.
  void _relink(QQuickItem* changed);
  /// Takes in a changed scale or size.
  void _follow();

  QQuickItem* const _item;
  qreal _itemScale = 1.0;
  QVector<Link> _chain;
};
