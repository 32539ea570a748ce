/*
 * Draws a strip of the whole track in three layers: the waveform, an image holding the markers,
 * and the now line. The marker image is kept between paints and redrawn by redrawMarkers, while
 * the now line is drawn afresh on each paint. Signals of the current model choose what is rebuilt:
 * waveform, markers, everything, or nothing but a repaint. All layers work in the pixels of
 * _paintRect, which _layOut changes together with the painters' sizes. Property setters mostly
 * hand their value to the painter concerned.
 */
#include "app/qml/QmlWaveformOverviewWidget.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/qml/DevicePixels.h"
#include "app/qml/OverviewPainters.h"

QmlWaveformOverviewWidget::QmlWaveformOverviewWidget(QQuickItem* parent) : QQuickPaintedItem(parent) {
  new DevicePixels(this);  // a child: the texture follows the scale the window shows the strip at
  const QSize size = _paintRect.size();
  _waveformPainter = std::make_unique<OverviewWaveformPainter>(nullptr, size, _topOffset, _bottomOffset);
  _nowLinePainter = std::make_unique<OverviewNowLinePainter>(nullptr, size, _topOffset, _bottomOffset);
  _loopMarkerPainter = std::make_unique<OverviewLoopMarkerPainter>(nullptr, size, _topOffset, _bottomOffset);
  _cueMarkerPainter = std::make_unique<OverviewCueMarkerPainter>(nullptr, size, _topOffset, _bottomOffset);
  _partPainter = std::make_unique<OverviewPartPainter>(nullptr, size, _topOffset, _bottomOffset);
  _tempoAnchorsPainter = std::make_unique<OverviewTempoAnchorsPainter>(nullptr, size, _topOffset, _bottomOffset);
  // Until this is set geometryChanged lays nothing out, since _layOut uses the painters without
  // checking them for null.
  _paintersReady = true;
  _waveformPainter->redrawPixmaps();
  update();
  setClip(true);
  // Keeps an enclosing item such as a Flickable from taking over a mouse drag that began on the
  // strip.
  setKeepMouseGrab(true);
  setFlag(ItemHasContents, true);
}

QmlWaveformOverviewWidget::~QmlWaveformOverviewWidget() = default;

// The part painter is not in this list, so a loop over it doesn't reach that painter; setSampler
// hands it the model in a line of its own.
std::array<Painter*, 5> QmlWaveformOverviewWidget::_framedPainters() const {
  return {_waveformPainter.get(), _nowLinePainter.get(), _loopMarkerPainter.get(), _cueMarkerPainter.get(),
          _tempoAnchorsPainter.get()};
}

// ---- properties ------------------------------------------------------------------------------------

void QmlWaveformOverviewWidget::setTrackPosition(int position) {
  Sampler* sampler = _sampler.data();
  if (!sampler)
    return;
  const int length = sampler->trackLength();
  // std::clamp needs a lower bound no greater than the upper one, hence the max against a negative
  // length. Without a length the stored position becomes 0.
  _trackPosition = std::clamp(position, 0, std::max(length, 0));
  // Skins keep writing the position after a new track, before its length is known.
  const int x = length > 0 ? int(std::floor(double(_paintRect.width()) * _trackPosition / length + 0.5)) : 0;
  // Repaints only when the now line reaches another pixel. On a strip 500 pixels wide, a track of
  // length 1000000 moves it once per 2000 positions. The position itself is already stored above,
  // so the next paint gets the exact value whatever caused it.
  if (x == _nowLinePixel)
    return;
  _nowLinePixel = x;
  _waveformPainter->setTrackPosition(_trackPosition);
  update();
}

void QmlWaveformOverviewWidget::setSampler(Sampler* sampler) {
  // Setting the same model again must stop here, or the connections below that aren't unique would
  // be made twice.
  if (sampler == _sampler)
    return;
  // The widget moved to another deck: the old deck's changes are not its business anymore.
  if (_sampler)
    disconnect(_sampler, nullptr, this, nullptr);
  _sampler = sampler;
  for (Painter* painter : _framedPainters())
    painter->setSampler(sampler);
  _partPainter->setSampler(sampler);
  // These four connections run from the widget to itself, so the disconnect above leaves them in
  // place. Without the unique type each change of deck would add another set, and after three
  // decks one margin change would redraw everything three times.
  const auto unique = Qt::UniqueConnection;
  connect(this, &QmlWaveformOverviewWidget::topOffsetChanged, this,
          qOverload<>(&QmlWaveformOverviewWidget::redrawWaveformPixmap), unique);
  connect(this, &QmlWaveformOverviewWidget::topOffsetChanged, this,
          qOverload<>(&QmlWaveformOverviewWidget::redrawMarkers), unique);
  connect(this, &QmlWaveformOverviewWidget::bottomOffsetChanged, this,
          qOverload<>(&QmlWaveformOverviewWidget::redrawWaveformPixmap), unique);
  connect(this, &QmlWaveformOverviewWidget::bottomOffsetChanged, this,
          qOverload<>(&QmlWaveformOverviewWidget::redrawMarkers), unique);
  if (sampler) {
    // New samples change the waveform pixmaps alone, and the signals in the list after this change
    // the marker image alone, so neither forces the other to be redrawn.
    connect(sampler, &Sampler::newSamplesProcessed, this,
            qOverload<>(&QmlWaveformOverviewWidget::redrawWaveformPixmap));
    for (auto signal :
         {&Sampler::markerPositionChanged, &Sampler::tempoAnchorsChanged, &Sampler::phaseGridMarkersLoaded})
      connect(sampler, signal, this, qOverload<>(&QmlWaveformOverviewWidget::redrawMarkers));
    // A new track and an aborted load both make the drawn contents stale, so both start over from
    // an empty strip.
    connect(sampler, &Sampler::newTrack, this, &QmlWaveformOverviewWidget::clear);
    connect(sampler, &Sampler::fileLoadAborted, this, &QmlWaveformOverviewWidget::clear);
    connect(sampler, &Sampler::mostRightSampleChanged, this, &QmlWaveformOverviewWidget::updateInCase);
    connect(sampler, &Sampler::mostLeftSampleChanged, this, &QmlWaveformOverviewWidget::updateInCase);
  }
  // The reset comes before the redraw, as in clear() and resetWaveformPixmaps; the other way round
  // it would discard what was just drawn.
  _waveformPainter->resetPixmaps();
  _waveformPainter->redrawPixmaps();
  update();
}

QColor QmlWaveformOverviewWidget::backgroundBrushColor() const {
  return _waveformPainter->backgroundBrushColor();
}

// Asks for no repaint. Among the pen setters that follow, setWaveformRemainingPenColor is the only
// one that does.
void QmlWaveformOverviewWidget::setBackgroundBrushColor(const QColor& color) {
  _waveformPainter->setBackgroundBrushColor(color);
}

QColor QmlWaveformOverviewWidget::waveformRemainingPenColor() const {
  return _waveformPainter->remainingPenColor();
}

void QmlWaveformOverviewWidget::setWaveformRemainingPenColor(const QColor& color) {
  _waveformPainter->setRemainingPenColor(color);
  // Goes through clear() so that the waveform pixmaps are redrawn with the new colour; this drops
  // the marker image too.
  clear();
}

int QmlWaveformOverviewWidget::waveformRemainingPenWidth() const {
  return _waveformPainter->remainingPenWidth();
}

void QmlWaveformOverviewWidget::setWaveformRemainingPenWidth(int width) {
  _waveformPainter->setRemainingPenWidth(width);
}

QColor QmlWaveformOverviewWidget::waveformElapsedPenColor() const {
  return _waveformPainter->elapsedPenColor();
}

void QmlWaveformOverviewWidget::setWaveformElapsedPenColor(const QColor& color) {
  _waveformPainter->setElapsedPenColor(color);
}

int QmlWaveformOverviewWidget::waveformElapsedPenWidth() const {
  return _waveformPainter->elapsedPenWidth();
}

void QmlWaveformOverviewWidget::setWaveformElapsedPenWidth(int width) {
  _waveformPainter->setElapsedPenWidth(width);
}

QColor QmlWaveformOverviewWidget::waveformElapsedLoopPenColor() const {
  return _waveformPainter->elapsedLoopPenColor();
}

void QmlWaveformOverviewWidget::setWaveformElapsedLoopPenColor(const QColor& color) {
  _waveformPainter->setElapsedLoopPenColor(color);
}

int QmlWaveformOverviewWidget::waveformElapsedLoopPenWidth() const {
  return _waveformPainter->elapsedLoopPenWidth();
}

void QmlWaveformOverviewWidget::setWaveformElapsedLoopPenWidth(int width) {
  _waveformPainter->setElapsedLoopPenWidth(width);
}

QColor QmlWaveformOverviewWidget::waveformBordersPenColor() const {
  return _waveformPainter->bordersPenColor();
}

void QmlWaveformOverviewWidget::setWaveformBordersPenColor(const QColor& color) {
  _waveformPainter->setBordersPenColor(color);
}

int QmlWaveformOverviewWidget::waveformBordersPenWidth() const {
  return _waveformPainter->bordersPenWidth();
}

void QmlWaveformOverviewWidget::setWaveformBordersPenWidth(int width) {
  _waveformPainter->setBordersPenWidth(width);
  // The waveform painter's border pen and the border width held by each framed painter are
  // separate values, so both are set here to keep them equal.
  for (Painter* painter : _framedPainters())
    painter->setBorderWidth(width);
}

QColor QmlWaveformOverviewWidget::loopMarkerPenColor() const {
  return _loopMarkerPainter->penColor();
}

// The loop marker is drawn into the marker image, so a new pen shows after the next redrawMarkers,
// not after a plain repaint. The same holds for the cue marker, part and tempo anchor pens.
void QmlWaveformOverviewWidget::setLoopMarkerPenColor(const QColor& color) {
  _loopMarkerPainter->setPenColor(color);
}

int QmlWaveformOverviewWidget::loopMarkerPenWidth() const {
  return _loopMarkerPainter->penWidth();
}

void QmlWaveformOverviewWidget::setLoopMarkerPenWidth(int width) {
  _loopMarkerPainter->setPenWidth(width);
}

QColor QmlWaveformOverviewWidget::cueMarkerPenColor() const {
  return _cueMarkerPainter->cueMarkerPen().color();
}

void QmlWaveformOverviewWidget::setCueMarkerPenColor(const QColor& color) {
  _cueMarkerPainter->setCueMarkerPenColor(color);
}

int QmlWaveformOverviewWidget::cueMarkerPenWidth() const {
  return _cueMarkerPainter->cueMarkerPen().width();
}

void QmlWaveformOverviewWidget::setCueMarkerPenWidth(int width) {
  _cueMarkerPainter->setCueMarkerPenWidth(width);
}

int QmlWaveformOverviewWidget::partPainterPenWidth() const {
  return _partPainter->penWidth();
}

void QmlWaveformOverviewWidget::setPartPainterPenWidth(int width) {
  _partPainter->setPenWidth(width);
}

QColor QmlWaveformOverviewWidget::nowLinePenColor() const {
  return _nowLinePainter->penColor();
}

// The now line is not part of a kept image: the next repaint already uses the new pen.
void QmlWaveformOverviewWidget::setNowLinePenColor(const QColor& color) {
  _nowLinePainter->setPenColor(color);
}

int QmlWaveformOverviewWidget::nowLinePenWidth() const {
  return _nowLinePainter->penWidth();
}

void QmlWaveformOverviewWidget::setNowLinePenWidth(int width) {
  _nowLinePainter->setPenWidth(width);
}

QColor QmlWaveformOverviewWidget::tempoAnchorsPenColor() const {
  return _tempoAnchorsPainter->penColor();
}

void QmlWaveformOverviewWidget::setTempoAnchorsPenColor(const QColor& color) {
  _tempoAnchorsPainter->setPenColor(color);
}

int QmlWaveformOverviewWidget::tempoAnchorsPenWidth() const {
  return _tempoAnchorsPainter->penWidth();
}

void QmlWaveformOverviewWidget::setTempoAnchorsPenWidth(int width) {
  _tempoAnchorsPainter->setPenWidth(width);
}

// Null is passed on without a connection, and a marker handed in twice is connected once.
void QmlWaveformOverviewWidget::setSvgQuickCueMarker(SVGMarker* marker) {
  if (marker)
    connect(marker, &SVGMarker::dirty, this, &QmlWaveformOverviewWidget::updateInCase, Qt::UniqueConnection);
  _cueMarkerPainter->setQuickCueMarker(marker);
}

void QmlWaveformOverviewWidget::setQuickCueMarkerFont(const QFont& font) {
  _cueMarkerPainter->setLabelFont(font);
  updateInCase();
}

void QmlWaveformOverviewWidget::setQuickCueMarkerFontColor(const QColor& color) {
  _cueMarkerPainter->setLabelColor(color);
  updateInCase();
}

void QmlWaveformOverviewWidget::setTopOffset(float offset) {
  if (offset == _topOffset)
    return;
  _topOffset = offset;
  // The painters need the new margin before the signal goes out, because the slots connected in
  // setSampler redraw the waveform and the markers at once. Those connections exist only after
  // setSampler has been given a model.
  for (Painter* painter : _framedPainters())
    painter->setTopOffset(offset);
  emit topOffsetChanged();
}

void QmlWaveformOverviewWidget::setBottomOffset(float offset) {
  if (offset == _bottomOffset)
    return;
  _bottomOffset = offset;
  for (Painter* painter : _framedPainters())
    painter->setBottomOffset(offset);
  emit bottomOffsetChanged();
}

// The reference lets the four switches share this code. The marker layers lie in one image, so
// changing one switch means drawing all enabled layers again.
void QmlWaveformOverviewWidget::_setDrawSwitch(bool& drawSwitch, bool value) {
  if (value == drawSwitch)
    return;
  drawSwitch = value;
  redrawMarkers(true);
}

void QmlWaveformOverviewWidget::setDrawLoopMarker(bool value) {
  _setDrawSwitch(_drawLoopMarker, value);
}

void QmlWaveformOverviewWidget::setDrawCueMarker(bool value) {
  _setDrawSwitch(_drawCueMarker, value);
}

void QmlWaveformOverviewWidget::setDrawTempoAnchors(bool value) {
  _setDrawSwitch(_drawTempoAnchors, value);
}

void QmlWaveformOverviewWidget::setDrawParts(bool value) {
  _setDrawSwitch(_drawParts, value);
}

void QmlWaveformOverviewWidget::setDrawDisplayedSpan(bool value) {
  // The span belongs to the now line painter, which draws on each paint, so the marker image can
  // stay as it is.
  _nowLinePainter->setDrawDisplayedSpan(value);
  updateInCase();
}

// ---- slots -----------------------------------------------------------------------------------------

void QmlWaveformOverviewWidget::resetWaveformPixmaps(bool update) {
  _waveformPainter->resetPixmaps();
  _waveformPainter->redrawPixmaps();
  if (update)
    this->update();
}

void QmlWaveformOverviewWidget::redrawWaveformPixmap(bool update) {
  _waveformPainter->redrawPixmaps();
  if (update)
    this->update();
}

// Layers drawn later cover earlier ones: parts lie at the bottom and tempo anchors on top. The
// flag is named like the item's update(), hence the explicit this-> in the call.
void QmlWaveformOverviewWidget::redrawMarkers(bool update) {
  if (_paintRect.isEmpty()) {
    // QPainter can't draw on an image without a size; paint() skips a null image.
    _markersPixmap = QImage();
  } else {
    _markersPixmap = QImage(_paintRect.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels. Without this fill they would cover the waveform
    // wherever no marker is drawn.
    _markersPixmap.fill(Qt::transparent);
    QPainter painter(&_markersPixmap);
    if (_drawParts)
      _partPainter->paint(&painter);
    if (_drawLoopMarker)
      _loopMarkerPainter->paint(&painter);
    if (_drawCueMarker)
      _cueMarkerPainter->paint(&painter);
    if (_drawTempoAnchors)
      _tempoAnchorsPainter->paint(&painter);
  }
  if (update)
    this->update();
}

void QmlWaveformOverviewWidget::clear() {
  _waveformPainter->clear();
  // The markers stay away until something calls redrawMarkers again, such as a marker signal from
  // the model or a new layout.
  _markersPixmap = QImage();
  _waveformPainter->resetPixmaps();
  _waveformPainter->redrawPixmaps();
  update();
}

// For changes that can wait. During playback setTrackPosition asks for a repaint whenever the now
// line moves to another pixel, and that paint shows them too.
void QmlWaveformOverviewWidget::updateInCase() {
  if (!_playing)
    update();
}

// ---- drawing ---------------------------------------------------------------------------------------

void QmlWaveformOverviewWidget::geometryChanged(const QRectF& newGeometry, const QRectF& oldGeometry) {
  // The base tells the bindings and the device-pixel follower of the new size.
  QQuickPaintedItem::geometryChanged(newGeometry, oldGeometry);
  // This lays out in the item's own units; paint() corrects it to device pixels. An item of 400 by
  // 60 shown at scale 1.5 is laid out as 400 by 60 here and as 600 by 90 when painted.
  if (_paintersReady)
    _layOut(QRect(QPoint(0, 0), newGeometry.toRect().size()), true);
}

// An empty or unchanged size keeps the current layout, which makes the call cheap enough for every
// paint. Otherwise _paintRect and the painters' sizes must change first, because both redraws at
// the end depend on them.
void QmlWaveformOverviewWidget::_layOut(const QRect& rect, bool update) {
  if (rect.width() <= 0 || rect.height() <= 0 || rect.size() == _paintRect.size())
    return;
  _paintRect = rect;
  for (Painter* painter : _framedPainters())
    painter->setSize(rect.size());
  Sampler* sampler = _sampler.data();
  // The stored pixel belongs to the old width. Position 250 of 1000 lies at pixel 100 on 400
  // pixels but at 150 on 600. Without a track length there is nothing to divide by, so the pixel
  // is left alone.
  if (sampler && sampler->trackLength() > 0)
    _nowLinePixel = int(double(_trackPosition) / sampler->trackLength() * rect.width());
  resetWaveformPixmaps(update);
  redrawMarkers(update);
}

void QmlWaveformOverviewWidget::paint(QPainter* painter) {
  const QPointF scale = DevicePixels::drawAtDevicePixels(painter);
  // Margins are vertical, so they follow the vertical scale: 8 becomes 12 at scale 1.5. This must
  // come before _layOut, which may redraw the waveform and the markers using the margins in
  // effect.
  for (Painter* painter : _framedPainters())
    painter->scaleOffsets(scale.y());
  // Passes false because a paint is already under way: asking for an update from here would
  // schedule another one for nothing.
  _layOut(QRect(QPoint(0, 0), QSize(int(width() * scale.x()), int(height() * scale.y()))), false);
  _waveformPainter->paint(painter);
  if (!_markersPixmap.isNull())
    painter->drawImage(QRect(QPoint(0, 0), _paintRect.size()), _markersPixmap);
  // Comes last so that the now line stays visible above the markers. It reads the pixel after
  // _layOut, which may just have recomputed it.
  _nowLinePainter->paint(painter, _nowLinePixel, _trackPosition);
}
