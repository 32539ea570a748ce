#pragma once
// The record carried through one draw of an SVG tree beside the painter: the values that styles
// set for their descendants and that QPainter has no place for.

#include <Qt>

namespace Velk {

class QSvgFont;

struct QSvgPaintState {
  qreal fillOpacity = 1.0;
  qreal strokeOpacity = 1.0;
  QSvgFont* svgFont = nullptr;  // held by the font style in force, not by the state
  int textAnchor = Qt::AlignLeft;
  int fontWeight = 400;  // SVG weight, 100 to 900
  int fillRule = Qt::WindingFill;
  qreal strokeDashOffset = 0;
  bool vectorEffect = false;  // non-scaling stroke: drawn with a cosmetic pen
  // A font size of 0 or less is in force: QFont cannot hold it, and such text is not drawn.
  bool fontSizeNotPositive = false;
};

}  // namespace Velk
