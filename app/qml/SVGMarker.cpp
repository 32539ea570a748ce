/*
 * Setters and the item's change signal only raise a flag, so several changes between two draws
 * cost one rendering. draw() acts on the flag through _render(), which makes the whole graphic,
 * the source of both caps, and the band between the margins, the tile. Without a drawable document
 * the flag and the earlier pixmaps stay, so draw() shows the old graphic and tries again next
 * time.
 */
#include "app/qml/SVGMarker.h"

#include <QPaintDevice>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/panel/ClampToInt.h"
#include "app/qml/DeclarativeSvgItem.h"

namespace {

/// A margin as drawn: NaN draws none, and none is taller than this, so that every rectangle of a
/// draw stays far inside the painter's int coordinates.
constexpr double kTallestMargin = 1 << 20;

// NaN fails the comparison and so takes the 0 branch with the negatives; 2000000 comes out as
// 1048576.
double drawnMargin(double margin) {
  return margin >= 0.0 ? std::min(margin, kTallestMargin) : 0.0;
}

}  // namespace

SVGMarker::SVGMarker(QObject* parent) : QObject(parent) {}

void SVGMarker::setTopMargin(double margin) {
  _topMargin = drawnMargin(margin);
  _needsRender = true;
}

void SVGMarker::setBottomMargin(double margin) {
  _bottomMargin = drawnMargin(margin);
  _needsRender = true;
}

void SVGMarker::setSvg(DeclarativeSvgItem* svg) {
  if (!svg)
    return;
  // Disconnecting first also keeps a single connection when the same item is set again.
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

void SVGMarker::_render(const QSize& deviceSize) {
  const QSharedPointer<Velk::SvgItem> layer = _svg->svgItem();
  const QSize documentSize = layer && layer->document() ? layer->document()->size() : QSize();
  if (documentSize.width() <= 0 || documentSize.height() <= 0)
    return;
  // No more of the graphic than the device the marker is drawn on can show: a huge document must
  // not ask for a pixmap of its own size.
  const QSize size = documentSize.boundedTo(deviceSize);
  if (size.width() <= 0 || size.height() <= 0)
    return;
  // A 3000x200 document on a 1920x1080 device gives a 1920x200 pixmap and remembers 1920x1080, so
  // a device of another size renders again.
  _cutTo = size != documentSize ? deviceSize : QSize();
  if (_pixmap.size() != size)
    _pixmap = QPixmap(size);
  _pixmap.fill(Qt::transparent);
  {
    QPainter painter(&_pixmap);
    // The target is the document's size, not the pixmap's, so a large graphic is cropped rather
    // than shrunk.
    _svg->render(&painter, QRectF(QPointF(0, 0), documentSize));
  }
  const int top = Velk::clampToInt(_topMargin, 0, _pixmap.height());
  const int middle = Velk::clampToInt(_pixmap.height() - _topMargin - _bottomMargin, 0, _pixmap.height());
  _middlePixmap = _pixmap.copy(0, top, _pixmap.width(), middle);
  _needsRender = false;
  _pixmapWidth = _pixmap.width();
  _drawHeight = _pixmap.height();
}

void SVGMarker::draw(QPainter* painter, double x, float height) {
  if (!_svg || !std::isfinite(x) || !std::isfinite(height))
    return;
  const QPaintDevice* device = painter->device();
  const QSize deviceSize = device ? QSize(device->width(), device->height()) : QSize();
  if (_needsRender || (_cutTo.isValid() && _cutTo != deviceSize))
    _render(deviceSize);
  if (_pixmap.isNull())
    return;
  _drawHeight = height;
  const double left = x - _pixmapWidth * 0.5;
  painter->drawPixmap(QRectF(left, 0, _pixmapWidth, _topMargin), _pixmap, QRectF(0, 0, _pixmapWidth, _topMargin));
  // With margins 20 and 30, a 100 pixel graphic has a 50 pixel tile; at height 200 it fills y = 20
  // to 170, three times over.
  if (!_middlePixmap.isNull())
    painter->drawTiledPixmap(QRectF(left, _topMargin, _pixmapWidth, height - _bottomMargin - _topMargin),
                             _middlePixmap);
  painter->drawPixmap(QRectF(left, height - _bottomMargin, _pixmapWidth, _bottomMargin), _pixmap,
                      QRectF(0, _pixmap.height() - _bottomMargin, _pixmapWidth, _bottomMargin));
}
