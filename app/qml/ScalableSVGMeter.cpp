#include "app/qml/ScalableSVGMeter.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/panel/ClampToInt.h"
#include "app/qml/DeclarativeSvgItem.h"
#include "app/qml/DevicePixels.h"

namespace {

/// Equal within a relative tolerance, as a geometry change must differ to count.
bool nearlyEqual(double a, double b) {
  return std::abs(a - b) <= 1e-12 * std::min(std::abs(a), std::abs(b));
}

// The widest grid line a skin may ask for: keeps the line width within an int.
constexpr int kMaxGridSize = 4096;
// The longest side of the meter's pictures in device pixels: a meter scaled beyond it draws its
// pictures no larger, rather than asking for images no memory holds.
constexpr double kLongestSide = 16384;

}  // namespace

ScalableSVGMeter::ScalableSVGMeter(QQuickItem* parent) : QQuickPaintedItem(parent) {
  new DevicePixels(this);  // a child: follows the scale the window shows the meter at
  _dirty = true;
  update();
}

void ScalableSVGMeter::setInverted(bool inverted) {
  _inverted = inverted;
  _dirty = true;
}

void ScalableSVGMeter::setBackGroundSVG(DeclarativeSvgItem* item) {
  _setSvg(_backGroundSVG, item);
}

void ScalableSVGMeter::setMeterSVG(DeclarativeSvgItem* item) {
  _setSvg(_meterSVG, item);
}

void ScalableSVGMeter::_setSvg(QPointer<DeclarativeSvgItem>& slot, DeclarativeSvgItem* item) {
  slot = item;
  if (item)
    connect(item, &DeclarativeSvgItem::itemChanged, this, &ScalableSVGMeter::backgroundChanged);
  _dirty = true;
}

void ScalableSVGMeter::setGridsize(qreal size) {
  if (size == qreal(_gridPen.width()))
    return;
  _gridPen.setWidth(Velk::clampToInt(size, 0, kMaxGridSize));
  _dirty = true;
  emit gridSizeChanged();
  update();
}

void ScalableSVGMeter::setGriddist(qreal distance) {
  if (distance == _griddist)
    return;
  _griddist = distance;
  _dirty = true;
  emit gridDistChanged();
  update();
}

void ScalableSVGMeter::setGridcolor(const QColor& color) {
  if (color == _gridPen.color())
    return;
  _gridPen.setColor(color);
  _dirty = true;
  emit gridColorChanged();
  update();
}

int ScalableSVGMeter::_length(double fraction, double barLength) {
  // NaN passes std::clamp: it gives no length.
  const double part = fraction >= 0.0 ? std::min(fraction, 1.0) : 0.0;
  return Velk::clampToInt(part * barLength + 0.5, 0);
}

void ScalableSVGMeter::setValue(float value) {
  _value = std::isnan(value) ? 0.0f : value;
  const int level = _length(value, _horizontal ? _deviceWidth : _deviceHeight);
  if (level != _level) {
    _level = level;
    update();
  }
}

void ScalableSVGMeter::_setColor(QColor& slot, const QColor& color) {
  if (color == slot)
    return;
  slot = color;
  emit meterColorChanged();
}

void ScalableSVGMeter::setMinColor(const QColor& color) {
  _setColor(_minColor, color);
}

void ScalableSVGMeter::setMediumColor(const QColor& color) {
  _setColor(_mediumColor, color);
}

void ScalableSVGMeter::setMaxColor(const QColor& color) {
  _setColor(_maxColor, color);
}

void ScalableSVGMeter::backgroundChanged() {
  _dirty = true;
  update();
}

void ScalableSVGMeter::geometryChanged(const QRectF& newGeometry, const QRectF& oldGeometry) {
  if (!nearlyEqual(newGeometry.width(), oldGeometry.width()) ||
      !nearlyEqual(newGeometry.height(), oldGeometry.height())) {
    _dirty = true;
    update();
  }
  QQuickPaintedItem::geometryChanged(newGeometry, oldGeometry);
}

void ScalableSVGMeter::paint(QPainter* painter) {
  const QPointF scale = DevicePixels::drawAtDevicePixels(painter);
  _deviceWidth = std::min(width() * scale.x(), kLongestSide);
  _deviceHeight = std::min(height() * scale.y(), kLongestSide);
  if (scale.x() != _lastScale) {
    _lastScale = scale.x();
    _dirty = true;
  }
  if (_dirty)
    _render(Velk::clampToInt(std::ceil(_deviceWidth), 0), Velk::clampToInt(std::ceil(_deviceHeight), 0));

  // The last device row of a horizontal bar (column of a vertical one) stays empty.
  const double length = _horizontal ? _deviceWidth : _deviceHeight;
  const int across = Velk::clampToInt((_horizontal ? _deviceHeight : _deviceWidth) - 1, 0);
  const int unlit = _length(1.0 - _value, length);
  // What is drawn now is what a value must change by a device pixel to repaint.
  _level = _length(_value, length);
  const QRect background = _horizontal
                               ? QRect(_inverted ? 0 : Velk::clampToInt(_deviceWidth - unlit), 0, unlit, across)
                               : QRect(0, _inverted ? Velk::clampToInt(_deviceHeight - unlit) : 0, across, unlit);
  painter->drawImage(background, _backgroundImage, background);
  if (_value != 0) {
    const QRect meter = _horizontal
                            ? QRect(_inverted ? Velk::clampToInt(_deviceWidth - _level) : 0, 0, _level, across)
                            : QRect(0, _inverted ? 0 : Velk::clampToInt(_deviceHeight - _level), across, _level);
    painter->drawImage(meter, _meterImage, meter);
  }
}

void ScalableSVGMeter::_render(int width, int height) {
  _horizontal = width >= height;
  _gridImage = _renderGrid(width, height);
  _backgroundImage = _renderPicture(_backGroundSVG, _gridImage);
  _meterImage = _renderPicture(_meterSVG, _gridImage);
  _dirty = false;
  ++_renderCount;
}

QImage ScalableSVGMeter::_renderGrid(int width, int height) const {
  QImage grid(std::max(width, 1), std::max(height, 1), QImage::Format_ARGB32_Premultiplied);
  grid.fill(Qt::transparent);
  const int lineWidth = _gridPen.width();
  // A step below one device pixel would never move on to the next line.
  if (_griddist == 0 || lineWidth <= 0 || _griddist + lineWidth < 1)
    return grid;
  const double limit = (_horizontal ? width : height) + lineWidth;
  QVector<QLine> lines;
  for (double position = 0; position < limit; position = std::trunc(_griddist + lineWidth + position)) {
    const int at = int(position);
    lines.append(_horizontal ? QLine(at, 0, at, height - 1) : QLine(0, at, width - 1, at));
  }
  QPainter painter(&grid);
  painter.setPen(_gridPen);
  painter.drawLines(lines);
  return grid;
}

QImage ScalableSVGMeter::_renderPicture(DeclarativeSvgItem* item, const QImage& grid) {
  QImage picture(grid.size(), QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::transparent);
  if (item) {
    QPainter painter(&picture);
    painter.setClipRect(picture.rect(), Qt::ReplaceClip);
    item->render(&painter, QRectF(picture.rect()));
    painter.drawImage(0, 0, grid);
  }
  return picture;
}
