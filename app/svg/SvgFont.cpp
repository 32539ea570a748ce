/*
 * Draws text from stored glyph outlines. Glyphs are added first, with missing advances filled from
 * the default; draw then walks the text twice, once to measure it for alignment and once to paint,
 * moving the painter along by each advance.
 */
#include "app/svg/SvgFont.h"

#include "app/svg/SvgNumbers.h"

#include <QPainter>
#include <cmath>

namespace Velk {

QSvgFont::QSvgFont(qreal horizAdvX) : _horizAdvX(horizAdvX) {}

void QSvgFont::setUnitsPerEm(qreal units) {
  // Keeps the divisor in draw above 0 and finite.
  if (units > 0 && std::isfinite(units))
    _unitsPerEm = units;
}

void QSvgFont::addGlyph(QChar unicode, const QPainterPath& path, qreal horizAdvX) {
  _glyphs.insert(unicode, QSvgFontGlyph{unicode, path, horizAdvX == -1 ? _horizAdvX : horizAdvX});
}

const QSvgFontGlyph* QSvgFont::_glyph(QChar character) const {
  auto found = _glyphs.constFind(character);
  if (found == _glyphs.constEnd())
    found = _glyphs.constFind(QChar(0));
  return found == _glyphs.constEnd() ? nullptr : &found.value();
}

void QSvgFont::draw(QPainter* painter, const QPointF& point, const QString& text, qreal pixelSize,
                    int alignment) const {
  if (!(pixelSize > 0) || !std::isfinite(pixelSize))
    return;
  painter->save();
  painter->translate(point);
  const qreal scale = pixelSize / _unitsPerEm;
  // Glyphs have y upwards and the painter has it downwards, hence the negative factor.
  painter->scale(scale, -scale);

  // Advances come from the file: each is clamped and the sum kept wide, so huge ones cannot overflow.
  qint64 width = 0;
  for (QChar character : text)
    if (const QSvgFontGlyph* glyph = _glyph(character))
      width += svgClampedInt(glyph->horizAdvX);
  qint64 offset = 0;
  if (alignment == Qt::AlignHCenter)
    offset = -width / 2;
  else if (alignment == Qt::AlignRight)
    offset = -width;
  painter->translate(qreal(offset), 0);

  QPen pen = painter->pen();
  // Undoes the scaling for the stroke: at 20 pixels and 1000 units, a pen of 2 becomes 100 and is
  // drawn 2 wide.
  pen.setWidthF(pen.widthF() / scale);
  painter->setPen(pen);
  for (QChar character : text) {
    if (const QSvgFontGlyph* glyph = _glyph(character)) {
      painter->drawPath(glyph->path);
      painter->translate(glyph->horizAdvX, 0);
    }
  }
  painter->restore();
}

}  // namespace Velk
