/*
 * Strokes a vertical line at half the canvas width, and fills the whole canvas, without asking for
 * any track position.
 */
#include "app/qml/DisplayLinePainters.h"

#include <QPainter>

void DisplayNowLinePainter::paint(QPainter* painter) {
  _applyPen(painter, _basePen());
  const float x = canvas().width() * 0.5f;
  _drawLine(painter, x, effectiveBottomOffset(), x, float(int(canvas().height() - effectiveBottomOffset())));
}

void OverlayPainter::paint(QPainter* painter) {
  _fillRect(painter, QBrush(penColor()), canvas());
}
