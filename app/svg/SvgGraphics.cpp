#include "app/svg/SvgGraphics.h"

#include <QPainter>
#include <QPainterPathStroker>
#include <cmath>

namespace Velk {

namespace {

// A fill pass without pen at the fill opacity, then, when the pen has a width, a stroke pass
// without brush at the stroke opacity. The fill pass runs even with no brush.
template <typename DrawShape>
void fillAndStroke(const QSvgNode* node, QPainter* painter, QSvgPaintState& state, DrawShape drawShape) {
  node->applyStyle(painter, state);
  const qreal opacity = painter->opacity();
  const QBrush brush = painter->brush();
  const QPen pen = painter->pen();
  painter->setPen(Qt::NoPen);
  painter->setOpacity(opacity * state.fillOpacity);
  drawShape();
  painter->setPen(pen);
  if (pen.widthF() != 0) {
    painter->setOpacity(opacity * state.strokeOpacity);
    painter->setBrush(Qt::NoBrush);
    drawShape();
    painter->setBrush(brush);
  }
  painter->setOpacity(opacity);
  node->revertStyle(painter, state);
}

// The bounds of a shape's outline: the geometry alone without a stroke that counts, else the
// outline of a default stroker (square caps, bevel joins) of the stroke's width.
QRectF shapeBounds(QPainter* painter, const QPainterPath& shape) {
  const qreal width = QSvgNode::strokeWidth(painter);
  const QTransform& transform = painter->worldTransform();
  if (std::abs(width) < 1e-12)
    return transform.map(shape).boundingRect();
  QPainterPathStroker stroker;
  stroker.setWidth(width);
  return transform.map(stroker.createStroke(shape)).boundingRect();
}

}  // namespace

// ---- animation element

void QSvgAnimation::draw(QPainter*, QSvgPaintState&) {
  qWarning("<animation> no implemented");
}

// ---- ellipse and circle

QSvgEllipse::QSvgEllipse(QSvgNode* parent, const QRectF& rect) : QSvgNode(parent), _bounds(rect) {}

void QSvgEllipse::draw(QPainter* painter, QSvgPaintState& state) {
  fillAndStroke(this, painter, state, [&] { painter->drawEllipse(_bounds); });
}

QRectF QSvgEllipse::bounds(QPainter* painter, QSvgPaintState&) const {
  QPainterPath path;
  path.addEllipse(_bounds);
  return shapeBounds(painter, path);
}

// ---- image

QSvgImage::QSvgImage(QSvgNode* parent, const QImage& image, const QRect& bounds)
    : QSvgNode(parent), _image(image), _bounds(bounds) {
  if (_bounds.width() == 0)
    _bounds.setWidth(_image.width());
  if (_bounds.height() == 0)
    _bounds.setHeight(_image.height());
}

void QSvgImage::draw(QPainter* painter, QSvgPaintState& state) {
  applyStyle(painter, state);
  painter->drawImage(_bounds, _image);
  revertStyle(painter, state);
}

QRectF QSvgImage::bounds(QPainter* painter, QSvgPaintState&) const {
  return QRectF(painter->worldTransform().mapRect(_bounds));
}

// ---- line

QSvgLine::QSvgLine(QSvgNode* parent, const QLineF& line) : QSvgNode(parent), _line(line) {}

void QSvgLine::draw(QPainter* painter, QSvgPaintState& state) {
  applyStyle(painter, state);
  if (painter->pen().widthF() != 0) {
    const qreal opacity = painter->opacity();
    painter->setOpacity(opacity * state.strokeOpacity);
    painter->drawLine(_line);
    painter->setOpacity(opacity);
  }
  revertStyle(painter, state);
}

QRectF QSvgLine::bounds(QPainter* painter, QSvgPaintState&) const {
  if (std::abs(strokeWidth(painter)) < 1e-12) {
    const QPointF p1 = painter->worldTransform().map(_line.p1());
    const QPointF p2 = painter->worldTransform().map(_line.p2());
    return QRectF(QPointF(qMin(p1.x(), p2.x()), qMin(p1.y(), p2.y())),
                  QPointF(qMax(p1.x(), p2.x()), qMax(p1.y(), p2.y())));
  }
  QPainterPath path(_line.p1());
  path.lineTo(_line.p2());
  return shapeBounds(painter, path);
}

// ---- path

QSvgPath::QSvgPath(QSvgNode* parent, const QPainterPath& path) : QSvgNode(parent), _path(path) {}

void QSvgPath::draw(QPainter* painter, QSvgPaintState& state) {
  fillAndStroke(this, painter, state, [&] {
    _path.setFillRule(static_cast<Qt::FillRule>(state.fillRule));
    painter->drawPath(_path);
  });
}

QRectF QSvgPath::bounds(QPainter* painter, QSvgPaintState&) const {
  return shapeBounds(painter, _path);
}

// ---- polygon and polyline

QSvgPolygon::QSvgPolygon(QSvgNode* parent, const QPolygonF& polygon) : QSvgNode(parent), _polygon(polygon) {}

void QSvgPolygon::draw(QPainter* painter, QSvgPaintState& state) {
  fillAndStroke(this, painter, state,
                [&] { painter->drawPolygon(_polygon, static_cast<Qt::FillRule>(state.fillRule)); });
}

QRectF QSvgPolygon::bounds(QPainter* painter, QSvgPaintState&) const {
  QPainterPath path;
  path.addPolygon(_polygon);
  return shapeBounds(painter, path);
}

QSvgPolyline::QSvgPolyline(QSvgNode* parent, const QPolygonF& polyline) : QSvgNode(parent), _polyline(polyline) {}

void QSvgPolyline::draw(QPainter* painter, QSvgPaintState& state) {
  applyStyle(painter, state);
  const qreal opacity = painter->opacity();
  if (painter->brush().style() != Qt::NoBrush) {
    const QPen pen = painter->pen();
    painter->setPen(Qt::NoPen);
    painter->setOpacity(opacity * state.fillOpacity);
    painter->drawPolygon(_polyline, static_cast<Qt::FillRule>(state.fillRule));
    painter->setPen(pen);
  }
  if (painter->pen().widthF() != 0) {
    painter->setOpacity(opacity * state.strokeOpacity);
    painter->drawPolyline(_polyline);
  }
  painter->setOpacity(opacity);
  revertStyle(painter, state);
}

QRectF QSvgPolyline::bounds(QPainter* painter, QSvgPaintState&) const {
  QPainterPath path;
  path.addPolygon(_polyline);
  return shapeBounds(painter, path);
}

// ---- rectangle

QSvgRect::QSvgRect(QSvgNode* parent, const QRectF& rect, int rx, int ry)
    : QSvgNode(parent), _rect(rect), _rx(rx), _ry(ry) {}

void QSvgRect::draw(QPainter* painter, QSvgPaintState& state) {
  fillAndStroke(this, painter, state, [&] {
    if (_rx != 0 || _ry != 0)
      painter->drawRoundedRect(_rect, _rx, _ry, Qt::RelativeSize);
    else
      painter->drawRect(_rect);
  });
}

QRectF QSvgRect::bounds(QPainter* painter, QSvgPaintState&) const {
  if (std::abs(strokeWidth(painter)) < 1e-12)
    return painter->worldTransform().mapRect(_rect);
  QPainterPath path;
  path.addRect(_rect);
  return shapeBounds(painter, path);
}

// ---- use

QSvgUse::QSvgUse(const QPointF& start, QSvgNode* parent, QSvgNode* link)
    : QSvgNode(parent), _link(link), _start(start) {}

QSvgNode* QSvgUse::_safeLink() const {
  if (!_link || _active || isSelfOrAncestor(_link))
    return nullptr;
  return _link;
}

void QSvgUse::draw(QPainter* painter, QSvgPaintState& state) {
  QSvgNode* link = _safeLink();
  if (!link)
    return;
  _active = true;
  applyStyle(painter, state);
  const bool moved = !_start.isNull();
  if (moved)
    painter->translate(_start);
  link->draw(painter, state);
  if (moved)
    painter->translate(-_start);
  revertStyle(painter, state);
  _active = false;
}

QRectF QSvgUse::bounds(QPainter* painter, QSvgPaintState& state) const {
  const QSvgNode* link = _safeLink();
  if (!link)
    return QRectF();
  _active = true;
  painter->translate(_start);
  const QRectF rect = link->transformedBounds(painter, state);
  painter->translate(-_start);
  _active = false;
  return rect;
}

}  // namespace Velk
