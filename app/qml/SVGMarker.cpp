#include "app/qml/SVGMarker.h"

#include <QPainter>

#include "app/qml/DeclarativeSvgItem.h"

SVGMarker::SVGMarker(QObject* parent) : QObject(parent) {}

void SVGMarker::setTopMargin(double margin) {
  _topMargin = margin;
  _needsRender = true;
}

void SVGMarker::setBottomMargin(double margin) {
  _bottomMargin = margin;
  _needsRender = true;
}

void SVGMarker::setSvg(DeclarativeSvgItem* svg) {
  if (!svg)
    return;
  if (_svg)
    disconnect(_svg, &DeclarativeSvgItem::itemChanged, this, &SVGMarker::svgItemChanged);
  _svg = svg;
  connect(svg, &DeclarativeSvgItem::itemChanged, this, &SVGMarker::svgItemChanged);
  _needsRender = true;
}

void SVGMarker::svgItemChanged() {
  _needsRender = true;
  emit dirty();
}

void SVGMarker::_render() {
  const QSharedPointer<Velk::SvgItem> layer = _svg->svgItem();
  const QSize size = layer && layer->document() ? layer->document()->size() : QSize();
  if (size.width() <= 0 || size.height() <= 0)
    return;
  if (_pixmap.size() != size)
    _pixmap = QPixmap(size);
  _pixmap.fill(Qt::transparent);
  {
    QPainter painter(&_pixmap);
    _svg->render(&painter, QRectF(QPointF(0, 0), size));
  }
  _middlePixmap = _pixmap.copy(0, int(_topMargin), _pixmap.width(), int(_pixmap.height() - _topMargin - _bottomMargin));
  _needsRender = false;
  _pixmapWidth = _pixmap.width();
  _drawHeight = _pixmap.height();
}

void SVGMarker::draw(QPainter* painter, double x, float height) {
  if (!_svg)
    return;
  if (_needsRender)
    _render();
  if (_pixmap.isNull())
    return;
  _drawHeight = height;
  const double left = x - _pixmapWidth * 0.5;
  painter->drawPixmap(QRectF(left, 0, _pixmapWidth, _topMargin), _pixmap, QRectF(0, 0, _pixmapWidth, _topMargin));
  if (!_middlePixmap.isNull())
    painter->drawTiledPixmap(QRectF(left, _topMargin, _pixmapWidth, height - _bottomMargin - _topMargin),
                             _middlePixmap);
  painter->drawPixmap(QRectF(left, height - _bottomMargin, _pixmapWidth, _bottomMargin), _pixmap,
                      QRectF(0, _pixmap.height() - _bottomMargin, _pixmapWidth, _bottomMargin));
}
