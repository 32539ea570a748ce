/*
 * Draws the overview by turning track positions into columns. The waveform is rendered ahead of
 * time into three pictures of the same peaks, one per pen, and the play position and the loop ends
 * decide which picture supplies a column at paint time. The pictures must have the canvas size, so
 * resetPixmaps comes before redrawPixmaps, and both before a paint that is to show peaks. The
 * fraction drawn so far links one redraw to the next. The marker, part and anchor painters keep no
 * pictures here and read the model on each paint.
 */
#include "app/qml/OverviewPainters.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/panel/ClampToInt.h"

namespace {

// Every marker column is a fraction of the track length, which is 0 from a new track until the
// engine tells the length; markers may arrive before it.
Sampler* withLength(Sampler* sampler) {
  // A single null test in the caller covers both a missing model and an unknown length, so the
  // divisions by the length that follow never meet a zero.
  return sampler && sampler->trackLength() > 0 ? sampler : nullptr;
}

// The column of a position on a canvas width wide, the last column at the track's end.
int lastColumnScaled(int position, int length, int width) {
  // Scaling by width - 1 keeps the track's end on the canvas: on 200 columns, position 1000 of
  // 1000 gives column 199, not 200. The width must be at least 1, or the clamp's bounds would
  // cross.
  return std::clamp(int(double(position) / length * (width - 1)), 0, width - 1);
}

}  // namespace

// ---- waveform --------------------------------------------------------------------------------------

OverviewWaveformPainter::OverviewWaveformPainter(Sampler* sampler, QSize size, float topOffset, float bottomOffset)
    : Painter(sampler, size, topOffset, bottomOffset) {
  resetPixmaps();
}

// The drawn fraction goes back to 0 together with the pictures; otherwise the next redraw would
// skip the columns that have just been emptied.
void OverviewWaveformPainter::resetPixmaps() {
  _drawnFraction = 0.0;
  const QSize size = canvas().size().expandedTo(QSize(0, 0));
  for (QImage* pixmap : {&_remainingPixmap, &_elapsedPixmap, &_elapsedLoopPixmap}) {
    *pixmap = QImage(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels. Transparent ones let columns without peaks leave the
    // background untouched.
    pixmap->fill(Qt::transparent);
  }
}

// Null pictures make _renderPixmap and _copyColumns return early, so until the next reset a paint
// adds no peaks.
void OverviewWaveformPainter::clear() {
  _drawnFraction = 0.0;
  _remainingPixmap = QImage();
  _elapsedPixmap = QImage();
  _elapsedLoopPixmap = QImage();
}

void OverviewWaveformPainter::redrawPixmaps() {
  Sampler* drawn = sampler();
  if (!drawn || !drawn->hasWaveform() || canvas().isEmpty())
    return;
  const double fraction = drawn->loadedFraction();
  _renderPixmap(_remainingPen, _remainingPixmap, fraction);
  _renderPixmap(_elapsedPen, _elapsedPixmap, fraction);
  _renderPixmap(_elapsedLoopPen, _elapsedLoopPixmap, fraction);
  // Stored only after all three pictures are rendered, because each _renderPixmap call takes its
  // first column from the old value.
  _drawnFraction = fraction;
}

// While the track is still loading, columns already in the picture keep their old colour. Once the
// drawn fraction has reached 1.0, the redraw starts at column 0 and paints over them all.
void OverviewWaveformPainter::setRemainingPenColor(const QColor& color) {
  _remainingPen.setColor(color);
  redrawPixmaps();
}

void OverviewWaveformPainter::setElapsedPenColor(const QColor& color) {
  _elapsedPen.setColor(color);
  redrawPixmaps();
}

void OverviewWaveformPainter::setElapsedLoopPenColor(const QColor& color) {
  _elapsedLoopPen.setColor(color);
  redrawPixmaps();
}

void OverviewWaveformPainter::_renderPixmap(const QPen& pen, QImage& pixmap, double fraction) {
  // A cleared overview has no pictures until they are reset to the canvas size.
  if (pixmap.size() != canvas().size())
    return;
  const int width = canvas().width();
  // Both ends are truncated the same way, so the next call starts exactly where this one stopped.
  // With 200 columns, going from 0.25 to 0.5 draws columns 50 to 99; an advance of less than a
  // column draws nothing yet and loses nothing.
  const int first = _drawnFraction < 1.0 ? int(width * _drawnFraction) : 0;
  const int last = int(width * fraction);
  if (first >= last)
    return;
  const float top = effectiveTopOffset();
  const float bottom = effectiveBottomOffset();
  const float height = canvas().height();
  const float available = height - top - bottom;
  // The peak is spread evenly about the middle between the margins. With height 100, margins of 10
  // and a sample of 0.5, available is 80, the centre 50, and the line runs from 30 to 70. The
  // clamps below keep loud peaks off the margins and the bottom border.
  const float centre = available * 0.5f + top;
  const float limit = height - bottom - borderWidth();
  const double step = 1.0 / width;
  double start = first * step;
  QPainter painter(&pixmap);
  Sampler* model = sampler();
  for (int column = first; column < last; ++column, start += step) {
    const float amplitude = available * model->sampleAt(start, start + step);
    const float y1 = std::max(centre - amplitude / 2, top);
    const float y2 = std::min(centre + amplitude / 2, limit);
    _applyPen(&painter, pen);
    _drawLine(&painter, column, y1, column, y2);
  }
}

void OverviewWaveformPainter::_copyColumns(QPainter* painter, const QImage& pixmap, int first, int count) const {
  // The range is clipped at both ends: first -5 with count 20 copies columns 0 to 14.
  const int from = std::max(first, 0);
  const int to = std::min(first + count, canvas().width());
  if (from >= to || pixmap.isNull())
    return;
  // The same rectangle serves as source and target, which copies pixel for pixel because the
  // picture has the canvas size.
  const QRect columns(from, 0, to - from, canvas().height());
  painter->drawImage(columns, pixmap, columns);
}

void OverviewWaveformPainter::paint(QPainter* painter) {
  if (Sampler* drawn = _drawnSampler()) {
    const int width = canvas().width();
    const int length = drawn->trackLength();
    const int loaded = int(drawn->loadedFraction() * width);
    // Rounds to the nearest column, also below zero: with 200 columns and length 1000, position
    // 499 gives 100, and the initial -1 gives 0, so no elapsed column is copied.
    const int play = int(std::floor(double(width) * _trackPosition / length + 0.5));
    const WaveformMarker* loopIn = drawn->loopInMarker();
    const WaveformMarker* loopOut = drawn->loopOutMarker();
    if (drawn->loopActive() && loopIn && loopOut) {
      // Loop ends are scaled by the columns loaded so far, so they settle as the track arrives.
      const int in = int(loaded * double(loopIn->position) / length);
      const int out = int(double(loopOut->position) / length * loaded);
      if (play > 0)
        _copyColumns(painter, _elapsedPixmap, 0, in);
      _copyColumns(painter, _elapsedLoopPixmap, in, play);
      _copyColumns(painter, _remainingPixmap, play, out);
      _copyColumns(painter, _elapsedPixmap, out, loaded);
    } else {
      if (play > 0)
        _copyColumns(painter, _elapsedPixmap, 0, play);
      // Columns not rendered yet are transparent, so a count reaching past the loaded part adds
      // nothing visible.
      _copyColumns(painter, _remainingPixmap, play, loaded);
    }
  }
  // Outside the model test, so the borders appear without a track too.
  _drawBorders(painter);
}

void OverviewWaveformPainter::_drawBorders(QPainter* painter) const {
  const float top = effectiveTopOffset();
  const float bottom = effectiveBottomOffset();
  // Without margins there is nothing to separate from the waveform, so no borders are drawn.
  if (top == 0 && bottom == 0)
    return;
  const int width = canvas().width();
  const float lowest = canvas().height() - bottom - borderWidth();
  _applyPen(painter, _bordersPen);
  _drawLine(painter, 1, int(top), width - 1, int(top));
  _drawLine(painter, 1, int(lowest), width - 1, int(lowest));
}

// ---- markers ---------------------------------------------------------------------------------------

void OverviewLoopMarkerPainter::paint(QPainter* painter) {
  Sampler* model = withLength(sampler());
  if (!model)
    return;
  const int length = model->trackLength();
  const int width = canvas().width();
  const float lowest = canvas().height() - effectiveBottomOffset() - borderWidth();
  _applyPen(painter, _basePen());
  for (const WaveformMarker* marker : {model->loopInMarker(), model->loopOutMarker()}) {
    // A negative position means the marker is not set.
    if (!marker || marker->position < 0 || marker->position > length)
      continue;
    const int x = lastColumnScaled(marker->position, length, width);
    _drawLine(painter, x, 0, x, int(lowest));
  }
}

void OverviewCueMarkerPainter::paint(QPainter* painter) {
  Sampler* model = withLength(sampler());
  if (!model)
    return;
  const int length = model->trackLength();
  const int width = canvas().width();
  const float height = canvas().height();
  const WaveformMarker* cue = model->cueMarker();
  if (cue && cue->position >= 0) {
    // Scaled by the full width, unlike the loop lines: position 500 of 1000 on 200 columns gives
    // 100 here and 99 there.
    const int x = int(double(cue->position) / length * width);
    _applyPen(painter, _cueMarkerPen);
    _drawLine(painter, x, effectiveTopOffset(), x, height - effectiveBottomOffset());
  }
  SVGMarker* marker = _quickCueMarker.data();
  if (!marker)
    return;
  painter->setPen(_labelColor);
  painter->setFont(_labelFont);
  _quickCues = model->quickCueMarkers();
  for (WaveformMarker* quickCue : _quickCues) {
    if (!quickCue || quickCue->position < 0 || quickCue->position > length)
      continue;
    const int x = int(double(width) * quickCue->position / length);
    marker->draw(painter, x, height);
    QRectF label = marker->bottomCapRect();
    const double labelWidth = label.width() / 2;
    label.setWidth(labelWidth);
    // Half the cap's width, centred on the cue: for a cap starting at 0 and 20 wide, and x at 100,
    // the label spans 95 to 105.
    label.moveLeft(label.left() + x - labelWidth / 2);
    painter->drawText(label, Qt::AlignCenter, quickCue->label);
  }
}

void OverviewNowLinePainter::paint(QPainter* painter, int x, int position) {
  Sampler* drawn = _drawnSampler();
  if (!drawn)
    return;
  const int width = canvas().width();
  const int lineWidth = penWidth();
  // A wide line is kept whole inside the canvas at both ends.
  int lineX = x;
  // With 200 columns and a pen 4 wide, x = 2 moves to 3 and x = 199 moves to 197.
  if (lineWidth > x)
    lineX = lineWidth - 1;
  else if (x > width - lineWidth)
    lineX = width - lineWidth + 1;
  const float lowest = canvas().height() - effectiveBottomOffset() - borderWidth();
  _applyPen(painter, _basePen());
  _drawLine(painter, lineX, int(effectiveTopOffset()), lineX, int(lowest));
  if (!_drawDisplayedSpan)
    return;
  // The span is drawn as thin as the borders, and the now line stays so from the next paint on.
  setPenWidth(borderWidth());
  const int length = drawn->trackLength();
  const int w = width - 1;
  // The span is measured from x, not from the shifted lineX, so moving the line inwards at the
  // ends does not move the span. With w 200, length 1000, x 100, position 500 and frames 400 to
  // 600 shown, both offsets are 20 and the span runs from 80 to 120.
  const int leftOffset = int(std::floor(double(position - drawn->mostLeftSample()) / length * w));
  const int rightOffset = int(std::floor(double(drawn->mostRightSample() - position) / length * w));
  const int left = std::min(std::max(x - leftOffset, 1), w);
  const int right = std::max(std::min(x + rightOffset, w), 1);
  // The pen has to be applied again, since its width changed after the now line was drawn.
  _applyPen(painter, _basePen());
  _drawLine(painter, left, lowest, right, lowest);
}

void OverviewPartPainter::paint(QPainter* painter) {
  Sampler* model = withLength(sampler());
  if (!model)
    return;
  const double length = model->trackLength();
  const int width = canvas().width();
  const int top = int(effectiveTopOffset());
  // A copy, so the parts' colours do not alter the painter's own pen, while its width still
  // applies.
  QPen pen = _basePen();
  for (const WaveformPart& part : model->parts()) {
    pen.setColor(part.color);
    _applyPen(painter, pen);
    // A part's frames may lie beyond the track; a column off the canvas (but within int, which a
    // raw cast of a long track's frames times the width is not) draws nothing.
    const auto column = [&](int32_t frame) {
      // With 200 columns and length 1000, frame 250 gives column 50, while frame 9000 would give
      // 1800 and is held at 400.
      return Velk::clampToInt(width * double(frame) / length, -width, 2 * width);
    };
    _drawLine(painter, column(part.start), top, column(part.end), top);
  }
}

void OverviewTempoAnchorsPainter::paint(QPainter* painter) {
  Sampler* model = withLength(sampler());
  if (!model)
    return;
  const int length = model->trackLength();
  const int width = canvas().width();
  const int top = int(effectiveTopOffset());
  _applyPen(painter, _basePen());
  for (const WaveformMarker* anchor : model->tempoAnchors()) {
    // Anchors are not filtered by position: one just before the start gets its tick in column 0,
    // one just past the end in the last column.
    const int x = lastColumnScaled(anchor->position, length, width);
    _drawLine(painter, x, 0, x, top);
  }
}
