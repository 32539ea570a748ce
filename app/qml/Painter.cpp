/*
 * Keeps the settings the waveform painters share and gives them small drawing helpers. Each margin
 * is held twice, as set and as in effect after scaling, and setting a new one overwrites both. The
 * model is checked at each use, because it may have gone since the last paint.
 */
#include "app/qml/Painter.h"

#include <QPainter>

Painter::Painter(Sampler* sampler, QSize size, float topOffset, float bottomOffset)
    : _sampler(sampler),
      _topOffset(topOffset),
      _effectiveTopOffset(topOffset),
      _bottomOffset(bottomOffset),
      _effectiveBottomOffset(bottomOffset),
      _canvas(0, 0, size.width(), size.height()) {}

void Painter::setSize(QSize size) {
  _canvas.setWidth(size.width());
  _canvas.setHeight(size.height());
}

void Painter::setTopOffset(float offset) {
  if (offset == _effectiveTopOffset)
    return;
  _topOffset = offset;
  _effectiveTopOffset = offset;
}

void Painter::setBottomOffset(float offset) {
  if (offset == _effectiveBottomOffset)
    return;
  _bottomOffset = offset;
  _effectiveBottomOffset = offset;
}

// Scaling starts from the set margins, so repeated calls don't add up: 10 with factor 1.5 is 15
// every time.
void Painter::scaleOffsets(float factor) {
  _effectiveTopOffset = _topOffset * factor;
  _effectiveBottomOffset = _bottomOffset * factor;
}

void Painter::setBorderWidth(int width) {
  if (width != _borderWidth)
    _borderWidth = width;
}

Sampler* Painter::_drawnSampler() const {
  // Every position the painters place is a fraction of the track length, which is 0 from a new
  // track until the engine tells the length.
  Sampler* sampler = _sampler.data();
  return sampler && sampler->hasWaveform() && sampler->trackLength() > 0 ? sampler : nullptr;
}

void Painter::_drawLine(QPainter* painter, float x1, float y1, float x2, float y2) {
  painter->drawLine(QLine(int(x1), int(y1), int(x2), int(y2)));
}

void Painter::_fillRect(QPainter* painter, const QBrush& brush, const QRect& rect) {
  painter->fillRect(rect, brush);
}

void Painter::_applyPen(QPainter* painter, const QPen& pen) {
  if (painter->pen() != pen)
    painter->setPen(pen);
}

float Painter::_scaledAmplitude(float scale, float value, bool normalise) const {
  const float maximum = _sampler ? _sampler->peakMaximum() : 0.0f;
  // With scale 40, value 0.5 and peak 0.8 this gives 25 normalised and 20 otherwise; the check on
  // maximum avoids a division by zero.
  return normalise && maximum > 0 ? scale * (value / maximum) : scale * value;
}
