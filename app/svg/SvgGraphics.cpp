#include "app/svg/SvgGraphics.h"

#include <QPainter>
#include <QPainterPathStroker>
#include <cmath>

namespace Velk {

namespace {

// Qt's dasher walks every dash of an outline, seen or not, so a dashed stroke around a huge shape,
// or with a tiny dash period, takes for ever. Past this many dashes the stroke is drawn solid.
constexpr qreal maxDashesPerStroke = 100000;

/// Makes the painter's pen solid when its dashes along an outline of that length would be too many.
void limitDashes(QPainter* painter, qreal outlineLength) {
  QPen pen = painter->pen();
  if (pen.style() == Qt::SolidLine || pen.style() == Qt::NoPen)
    return;
  qreal period = 0;
  for (qreal dash : pen.dashPattern())
    period += std::abs(dash);
  const qreal dashes = std::abs(outlineLength / (period * pen.widthF()));
  if (dashes <= maxDashesPerStroke)  // false for NaN too
    return;
  qWarning("A dashed stroke of more than %d dashes is drawn solid", int(maxDashesPerStroke));
  pen.setStyle(Qt::SolidLine);
  painter->setPen(pen);
}

/// The length of the lines joining a polygon's points, in order: a curve through control points
/// is never longer than this.
qreal polylineLength(const QPolygonF& points) {
  qreal length = 0;
  for (int i = 1; i < points.size(); ++i)
    length += QLineF(points.at(i - 1), points.at(i)).length();
  return length;
}

qreal controlPolygonLength(const QPainterPath& path) {
  qreal length = 0;
  for (int i = 1; i < path.elementCount(); ++i)
    length += QLineF(path.elementAt(i - 1), path.elementAt(i)).length();
  return length;
}

// A fill pass without pen at the fill opacity, then, when the pen has a width, a stroke pass
// without brush at the stroke opacity. The fill pass runs even with no brush. The outline length
// is an upper bound of the shape's perimeter.
template <typename DrawShape>
void fillAndStroke(const QSvgNode* node, QPainter* painter, QSvgPaintState& state, qreal outlineLength,
                   DrawShape drawShape) {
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
    limitDashes(painter, outlineLength);
    drawShape();
    painter->setPen(pen);
    painter->setBrush(brush);
  }
  painter->setOpacity(opacity);
  node->revertStyle(painter, state);
}

qreal rectPerimeter(const QRectF& rect) {
  return 2 * (std::abs(rect.width()) + std::abs(rect.height()));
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
  fillAndStroke(this, painter, state, rectPerimeter(_bounds), [&] { painter->drawEllipse(_bounds); });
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
    const QPen pen = painter->pen();
    painter->setOpacity(opacity * state.strokeOpacity);
    limitDashes(painter, _line.length());
    painter->drawLine(_line);
    painter->setPen(pen);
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
  fillAndStroke(this, painter, state, controlPolygonLength(_path), [&] {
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
  const qreal outline =
      _polygon.isEmpty() ? 0 : polylineLength(_polygon) + QLineF(_polygon.last(), _polygon.first()).length();
  fillAndStroke(this, painter, state, outline,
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
    const QPen pen = painter->pen();
    painter->setOpacity(opacity * state.strokeOpacity);
    limitDashes(painter, polylineLength(_polyline));
    painter->drawPolyline(_polyline);
    painter->setPen(pen);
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
  fillAndStroke(this, painter, state, rectPerimeter(_rect), [&] {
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
