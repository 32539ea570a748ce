/*
 * Draws a deck's scrolling waveform strip through six painters and turns mouse drags on it into
 * scratching, shifting the beat grid or moving a tempo anchor. The sampler supplies track data and
 * markers, and its signals drive repaints, resets and whether the mouse is accepted; edits leave
 * through the request writer found on the root object. Painters work on a horizontal canvas in
 * device pixels, and paint() turns it for vertical or inverse strips. Each grid edit disarms
 * further edits until the sampler reports its beat markers loaded again. The hovered marker is
 * therefore remembered by position as well as by pointer, so that it can be found again after such
 * a load.
 */
#include "app/qml/QmlWaveformWidget.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPainter>

#include <QQuickWindow>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "app/panel/ClampToInt.h"
#include "app/panel/VelkScriptRoot.h"
#include "app/panel/WaveformRequestWriter.h"
#include "app/qml/DevicePixels.h"
#include "app/qml/DisplayLinePainters.h"
#include "app/qml/DisplayMarkerPainters.h"
#include "app/qml/DisplayPhaseGridPainter.h"
#include "app/qml/DisplayWaveformPainter.h"
#include "app/qml/WaveformGeometry.h"

namespace {

// A hovered beat marker is hit within this many device pixels.
constexpr int kHitPixels = 5;
// An anchor keeps this many pixels from its neighbours.
constexpr int kAnchorGapPixels = 4;
// Beats closer than this (in beats per second: 500 beats per minute) are refused.
constexpr double kMaxBeatsPerSecond = 500.0 / 60.0;
// A drag of the whole strip scratches 1.8 times slower than the strip moves.
constexpr double kScratchDivisor = 1.8;

}  // namespace

// Starts with the mouse switched off: nothing can be dragged until a sampler reports a loaded
// track or already has a waveform. The ready flag is set last because geometryChanged() hands
// sizes to painters, which must all exist by then.
QmlWaveformWidget::QmlWaveformWidget(QQuickItem* parent) : QQuickPaintedItem(parent) {
  new DevicePixels(this);  // a child: the texture follows the scale the window shows the strip at
  setClip(true);
  setFlag(ItemHasContents, true);
  setAcceptedMouseButtons(Qt::NoButton);
  setAcceptHoverEvents(false);
  setKeepMouseGrab(false);
  const QSize size = _paintRect.size();
  _waveformPainter = std::make_unique<DisplayWaveformPainter>(nullptr, size, _topOffset, _bottomOffset);
  _phaseGridPainter = std::make_unique<DisplayPhaseGridPainter>(nullptr, size, _topOffset, _bottomOffset);
  _loopMarkerPainter = std::make_unique<DisplayLoopMarkerPainter>(nullptr, size, 0, 0);
  _cueMarkerPainter = std::make_unique<DisplayCueMarkerPainter>(nullptr, size, 0, 0);
  _nowLinePainter = std::make_unique<DisplayNowLinePainter>(nullptr, size, 0, 0);
  _overlayPainter = std::make_unique<OverlayPainter>(nullptr, size);
  _paintersReady = true;
}

QmlWaveformWidget::~QmlWaveformWidget() = default;

// The setters for sampler, size and margins loop over this list, so a painter left out of it would
// keep the old values.
std::array<Painter*, 6> QmlWaveformWidget::_painters() const {
  return {_waveformPainter.get(),  _phaseGridPainter.get(), _loopMarkerPainter.get(),
          _cueMarkerPainter.get(), _nowLinePainter.get(),   _overlayPainter.get()};
}

// ---- properties ------------------------------------------------------------------------------------

QObject* QmlWaveformWidget::rootObject() const {
  return _root.data();
}

// An object of another type, or null, leaves the present root in place. The root and the sampler
// may be set in either order: whichever comes second passes the writer on to the sampler.
void QmlWaveformWidget::setRootObject(QObject* object) {
  auto* root = qobject_cast<VelkScriptRoot*>(object);
  if (!root)
    return;
  _root = root;
  if (_sampler)
    _sampler->setRequestWriter(root->waveformRequestWriter());
}

// Null while there is no root, so callers test the result before sending anything.
WaveformRequestWriter* QmlWaveformWidget::_requestWriter() const {
  return _root ? _root->waveformRequestWriter() : nullptr;
}

// Positions past the end of the track are ignored, not clamped. There is no lower limit here, and
// -1 is the value resetWidget() uses for no position.
void QmlWaveformWidget::setTrackPosition(int position) {
  if (!_sampler || position == _trackPosition || position > _sampler->trackLength())
    return;
  _trackPosition = position;
  _waveformPainter->setTrackPosition(position);
  update();
}

// The speed is a percentage and the factor is kept between 0 and 2: 8 gives 1.08, -100 gives 0,
// and 150 is cut to 2.
void QmlWaveformWidget::setSpeed(float speed) {
  _speed = speed;
  _speedFactor = std::clamp(1.0 + speed * 0.01, 0.0, 2.0);
  updateInCase();
}

void QmlWaveformWidget::setSampler(Sampler* sampler) {
  if (sampler == _sampler)
    return;
  // The widget moved to another deck: the old deck's track changes are not its business anymore.
  if (_sampler)
    disconnect(_sampler, nullptr, this, nullptr);
  _sampler = sampler;
  // The hovered marker came from the previous sampler's list, so the pointer must not outlive the
  // change of deck.
  _hoveredMarker = nullptr;
  _markerHovered = false;
  for (Painter* painter : _painters())
    painter->setSampler(sampler);
  if (sampler) {
    connect(sampler, &Sampler::markerPositionChanged, this, &QmlWaveformWidget::updateWidget);
    connect(sampler, &Sampler::newSamplesProcessed, this, &QmlWaveformWidget::updateWidget);
    connect(sampler, &Sampler::phaseGridMarkersLoaded, this, &QmlWaveformWidget::setRequestedBeatMarkersAsAvailable);
    // For a new track the reset is connected ahead of the mouse switch-off, and the mouse comes
    // back only with newTrackLoaded, so no drag can begin on a track that is still loading.
    connect(sampler, &Sampler::newTrack, this, &QmlWaveformWidget::resetWidget);
    connect(sampler, &Sampler::newTrack, this, &QmlWaveformWidget::disableMouseHandling);
    connect(sampler, &Sampler::newTrackLoaded, this, &QmlWaveformWidget::enableMouseHandling);
    connect(sampler, &Sampler::scratchWheelModeChanged, this, &QmlWaveformWidget::setScratchWheelMode);
    connect(sampler, &Sampler::fileLoadAborted, this, &QmlWaveformWidget::resetWidget);
    // The model sends its tempo-anchor requests through the writer the widget knows.
    if (WaveformRequestWriter* writer = _requestWriter())
      sampler->setRequestWriter(writer);
    // A deck that already holds a track may have sent newTrackLoaded before this connection was
    // made, so the mouse is enabled here instead of waiting for the signal.
    if (sampler->hasWaveform())
      enableMouseHandling();
  }
  emit samplerChanged();
  update();
}

void QmlWaveformWidget::setLockZoom(bool value) {
  _lockZoom = value;
  updateInCase();
}

void QmlWaveformWidget::setShiftPressed(bool value) {
  if (value == _shiftPressed)
    return;
  _shiftPressed = value;
  emit shiftPressedChanged();
}

void QmlWaveformWidget::setLoop(bool value) {
  _loop = value;
  _waveformPainter->setLoop(value);
  update();
}

// The flip itself is done by the transform in paint(); the cue painter is the one painter told
// about it directly.
void QmlWaveformWidget::setInverse(bool value) {
  _inverse = value;
  _cueMarkerPainter->setInverse(value);
  update();
}

void QmlWaveformWidget::setVertical(bool value) {
  _vertical = value;
  _layOut(_paintRect.size());
  update();
}

void QmlWaveformWidget::setDrawPhaseGrid(bool value) {
  if (value == _drawPhaseGrid)
    return;
  _drawPhaseGrid = value;
  update();
}

// Hovering a marker counts only in anchor mode, so a change of mode forgets the marker, its
// position and the hover flag together.
void QmlWaveformWidget::setAnchorMode(bool value) {
  _anchorMode = value;
  _waveformPainter->setAnchorMode(value);
  _markerHovered = false;
  _hoveredMarker = nullptr;
  _hoveredMarkerPosition = -1;
  updateInCase();
}

void QmlWaveformWidget::setSecondsToDisplay(float seconds) {
  _secondsToDisplay = seconds;
  updateInCase();
}

QColor QmlWaveformWidget::backgroundBrushColor() const {
  return _waveformPainter->backgroundBrushColor();
}

void QmlWaveformWidget::setBackgroundBrushColor(const QColor& color) {
  _waveformPainter->setBackgroundBrushColor(color);
  updateInCase();
}

QColor QmlWaveformWidget::backgroundAnchorModeBrushColor() const {
  return _waveformPainter->anchorModeBackgroundBrushColor();
}

void QmlWaveformWidget::setBackgroundAnchorModeBrushColor(const QColor& color) {
  _waveformPainter->setAnchorModeBackgroundBrushColor(color);
  updateInCase();
}

QColor QmlWaveformWidget::waveformPenColor() const {
  return _waveformPainter->waveformPenColor();
}

void QmlWaveformWidget::setWaveformPenColor(const QColor& color) {
  _waveformPainter->setWaveformPenColor(color);
  updateInCase();
}

int QmlWaveformWidget::waveformPenWidth() const {
  return _waveformPainter->waveformPenWidth();
}

void QmlWaveformWidget::setWaveformPenWidth(int width) {
  _waveformPainter->setWaveformPenWidth(width);
  updateInCase();
}

QColor QmlWaveformWidget::waveformLoopPenColor() const {
  return _waveformPainter->waveformLoopPenColor();
}

void QmlWaveformWidget::setWaveformLoopPenColor(const QColor& color) {
  _waveformPainter->setWaveformLoopPenColor(color);
  updateInCase();
}

int QmlWaveformWidget::waveformLoopPenWidth() const {
  return _waveformPainter->waveformLoopPenWidth();
}

void QmlWaveformWidget::setWaveformLoopPenWidth(int width) {
  _waveformPainter->setWaveformLoopPenWidth(width);
  updateInCase();
}

QColor QmlWaveformWidget::nowLinePenColor() const {
  return _nowLinePainter->penColor();
}

void QmlWaveformWidget::setNowLinePenColor(const QColor& color) {
  _nowLinePainter->setPenColor(color);
  updateInCase();
}

int QmlWaveformWidget::nowLinePenWidth() const {
  return _nowLinePainter->penWidth();
}

void QmlWaveformWidget::setNowLinePenWidth(int width) {
  _nowLinePainter->setPenWidth(width);
  updateInCase();
}

QColor QmlWaveformWidget::scratchControlOverlayLayerColor() const {
  return _overlayPainter->penColor();
}

void QmlWaveformWidget::setScratchControlOverlayLayerColor(const QColor& color) {
  _overlayPainter->setPenColor(color);
  updateInCase();
}

void QmlWaveformWidget::setTopOffset(float offset) {
  if (offset == _topOffset)
    return;
  _topOffset = offset;
  for (Painter* painter : _painters())
    painter->setTopOffset(offset);
  update();
}

void QmlWaveformWidget::setBottomOffset(float offset) {
  if (offset == _bottomOffset)
    return;
  _bottomOffset = offset;
  for (Painter* painter : _painters())
    painter->setBottomOffset(offset);
  update();
}

// Moves the repaint connection from the slot's old marker to the new one before handing the marker
// to the painter that draws it. Null is accepted and empties the slot. A marker that becomes dirty
// during playback waits for the next position change to be redrawn.
void QmlWaveformWidget::_setSvgMarker(SvgMarkerSlot slot, SVGMarker* marker) {
  if (_svgMarkers[slot])
    disconnect(_svgMarkers[slot], &SVGMarker::dirty, this, &QmlWaveformWidget::updateInCase);
  _svgMarkers[slot] = marker;
  if (marker)
    connect(marker, &SVGMarker::dirty, this, &QmlWaveformWidget::updateInCase);
  switch (slot) {
    case BeatMarker:
      _phaseGridPainter->setBeatMarker(marker);
      break;
    case DownbeatMarker:
      _phaseGridPainter->setDownbeatMarker(marker);
      break;
    case AnchoredBeatMarker:
      _phaseGridPainter->setAnchoredBeatMarker(marker);
      break;
    case AnchoredDownbeatMarker:
      _phaseGridPainter->setAnchoredDownbeatMarker(marker);
      break;
    case LoopInMarker:
      _loopMarkerPainter->setLoopInMarker(marker);
      break;
    case LoopOutMarker:
      _loopMarkerPainter->setLoopOutMarker(marker);
      break;
    case CueMarker:
      _cueMarkerPainter->setCueMarker(marker);
      break;
    case QuickCueMarker:
      _cueMarkerPainter->setQuickCueMarker(marker);
      break;
    // Marks the number of slots and is not a slot itself; it is listed so that the switch names
    // this enumerator too.
    case SvgMarkerSlotCount:
      break;
  }
}

void QmlWaveformWidget::setSvgBeatMarker(SVGMarker* marker) {
  _setSvgMarker(BeatMarker, marker);
}

void QmlWaveformWidget::setSvgDownbeatMarker(SVGMarker* marker) {
  _setSvgMarker(DownbeatMarker, marker);
}

void QmlWaveformWidget::setSvgAnchoredBeatMarker(SVGMarker* marker) {
  _setSvgMarker(AnchoredBeatMarker, marker);
}

void QmlWaveformWidget::setSvgAnchoredDownbeatMarker(SVGMarker* marker) {
  _setSvgMarker(AnchoredDownbeatMarker, marker);
}

void QmlWaveformWidget::setSvgLoopInMarker(SVGMarker* marker) {
  _setSvgMarker(LoopInMarker, marker);
}

void QmlWaveformWidget::setSvgLoopOutMarker(SVGMarker* marker) {
  _setSvgMarker(LoopOutMarker, marker);
}

void QmlWaveformWidget::setSvgCueMarker(SVGMarker* marker) {
  _setSvgMarker(CueMarker, marker);
}

void QmlWaveformWidget::setSvgQuickCueMarker(SVGMarker* marker) {
  _setSvgMarker(QuickCueMarker, marker);
}

QFont QmlWaveformWidget::quickCueMarkerFont() const {
  return _cueMarkerPainter->labelFont();
}

void QmlWaveformWidget::setQuickCueMarkerFont(const QFont& font) {
  _cueMarkerPainter->setLabelFont(font);
  updateInCase();
}

QColor QmlWaveformWidget::quickCueMarkerFontColor() const {
  return _cueMarkerPainter->labelColor();
}

void QmlWaveformWidget::setQuickCueMarkerFontColor(const QColor& color) {
  _cueMarkerPainter->setLabelColor(color);
  updateInCase();
}

// ---- slots -----------------------------------------------------------------------------------------

void QmlWaveformWidget::resetWidget() {
  if (_sampler && _trackPosition != -1) {
    _trackPosition = -1;
    _waveformPainter->setTrackPosition(-1);
  }
  _lastDragPosition = 0.0;
  _speedFactor = 1.0;
  _hoveredMarkerPosition = -1;
  _hoveredMarker = nullptr;
  _playing = false;
  _scratchOverlayVisible = false;
  _gridEditArmed = false;
  _markerHovered = false;
  _dragging = false;
  update();
}

// Ends the wait begun by a grid edit. The load may have replaced the marker objects, so the
// hovered one is looked up again by the position _moveAnchor() stored. If no beat lies exactly
// there, the pointer becomes null and further anchor moves do nothing.
void QmlWaveformWidget::setRequestedBeatMarkersAsAvailable() {
  _gridEditArmed = true;
  _findBeatMarker(_hoveredMarkerPosition);
  update();
}

void QmlWaveformWidget::enableMouseHandling() {
  setKeepMouseGrab(true);
  setAcceptHoverEvents(true);
  setAcceptedMouseButtons(Qt::LeftButton);
}

void QmlWaveformWidget::disableMouseHandling() {
  setKeepMouseGrab(false);
  setAcceptHoverEvents(false);
  setAcceptedMouseButtons(Qt::NoButton);
}

void QmlWaveformWidget::updateWidget() {
  update();
}

// For changes that can wait: during playback each new track position repaints the strip anyway, so
// an extra update would only add work.
void QmlWaveformWidget::updateInCase() {
  if (!_playing)
    update();
}

// ---- layout and paint --------------------------------------------------------------------------------

void QmlWaveformWidget::geometryChanged(const QRectF& newGeometry, const QRectF& oldGeometry) {
  // The base tells the bindings and the device-pixel follower of the new size.
  QQuickPaintedItem::geometryChanged(newGeometry, oldGeometry);
  if (_paintersReady)
    _layOut(newGeometry.toRect().size());
}

// Gives the painters a canvas whose width is the time axis: a vertical strip of 80 by 600 device
// pixels gets a canvas of 600 by 80. An empty size is ignored and an unchanged one returns early,
// so paint() can call this for each frame cheaply.
void QmlWaveformWidget::_layOut(QSize deviceSize) {
  if (deviceSize.width() <= 0 || deviceSize.height() <= 0)
    return;
  const QSize canvas = _vertical ? deviceSize.transposed() : deviceSize;
  if (canvas == _paintRect.size())
    return;
  _paintRect = QRect(QPoint(0, 0), canvas);
  for (Painter* painter : _painters())
    painter->setSize(canvas);
  const qreal height = canvas.height();
  // On that 600 by 80 canvas, the point (300, 10) lands on (10, 300) with the first transform, on
  // (70, 300) with the second and on (300, 70) with the third.
  _verticalTransform = QTransform(0, 1, 1, 0, 0, 0);               // (x, y) -> (y, x)
  _verticalInverseTransform = QTransform(0, 1, -1, 0, height, 0);  // (x, y) -> (H - y, x)
  _inverseTransform = QTransform(1, 0, 0, -1, 0, height);          // (x, y) -> (x, H - y)
}

// Lays the canvas out again with the scale of the device being painted, since geometryChanged()
// knows only the item's own units. The transform set here stays in force for the waveform; the
// markers then get a further flip that is applied before it. In an inverse strip the two flips
// cancel, so a marker's y of 10 on a canvas 80 high goes to 70 and back to 10.
void QmlWaveformWidget::paint(QPainter* painter) {
  DevicePixels::clipToDevice(painter);
  const QPointF scale = DevicePixels::drawAtDevicePixels(painter);
  _deviceScale = scale.x();
  _layOut(QSize(int(width() * scale.x()), int(height() * scale.y())));
  if (_inverse && _vertical)
    painter->setWorldTransform(_verticalInverseTransform, true);
  else if (_inverse)
    painter->setWorldTransform(_inverseTransform, true);
  else if (_vertical)
    painter->setWorldTransform(_verticalTransform, true);
  const double zoom = _zoom();

  // The grid is laid out even when it is not drawn, and before the hovered marker's column is read
  // below, so that the column fits this frame. An x of -1 means the marker has no column, and the
  // last known one is kept for placing the pointer after a drag.
  _phaseGridPainter->layout(_trackPosition, _secondsToDisplay, zoom, _anchorMode, _playing);
  if (_sampler && _hoveredMarker && _hoveredMarker->x != -1.0)
    _hoveredMarkerX = int(_hoveredMarker->x);
  int firstFrame = -1;
  int lastFrame = -1;
  _waveformPainter->paint(painter, _secondsToDisplay, zoom, _anchorMode, _playing, &firstFrame, &lastFrame);

  // The markers are drawn upside down, their top caps at the waveform's top margin.
  painter->setWorldTransform(_inverseTransform, true);
  // The frame range the waveform painter has just reported goes to the sampler only when there is
  // a waveform. The drawing order matters as well: the now line comes last and stays on top of the
  // grid, loop and cue markers.
  if (_sampler && _sampler->hasWaveform()) {
    _sampler->setMostLeftSample(firstFrame);
    _sampler->setMostRightSample(lastFrame);
    if (_drawPhaseGrid)
      _phaseGridPainter->paint(painter);
    _loopMarkerPainter->paint(painter);
    _cueMarkerPainter->paint(painter);
    _nowLinePainter->paint(painter);
  }
  if (!_anchorMode && _scratchOverlayVisible)
    _overlayPainter->paint(painter);
}

// ---- mouse -------------------------------------------------------------------------------------------

double QmlWaveformWidget::_framesPerPixel() const {
  const double rate = _sampler ? _sampler->sampleRate() : 0.0;
  const int pixels = std::max(_paintRect.width(), 1);
  return WaveformGeometry::framesOnScreen(rate, _secondsToDisplay, _zoom()) / pixels;
}

// Turns a point in item units into a canvas column. An item 400 wide with a canvas of 800 maps x
// 100 to column 200. A vertical item of 80 by 600 at scale 2 has a canvas of 1200 by 160, so y 300
// becomes 300 * 160 / 80 = 600, half way along.
double QmlWaveformWidget::_timeAxisPosition(const QPointF& point) const {
  if (width() <= 0)
    return 0.0;
  // The item's width is the divisor also in vertical mode, where the canvas's height lies along it.
  return _vertical ? point.y() * _paintRect.height() / width() : point.x() * _paintRect.width() / width();
}

void QmlWaveformWidget::_setCursorShape(Qt::CursorShape shape) {
  if (cursor().shape() != shape)
    setCursor(shape);
}

void QmlWaveformWidget::_sendScratchTouch(int value) {
  if (WaveformRequestWriter* writer = _requestWriter(); writer && _sampler)
    writer->setMouseScratchTouch(_sampler->deckIndex(), value);
}

// Picks what a drag does, the first match winning. It runs on the press and again on each move
// that has travel, so pressing or releasing shift changes the mode in the middle of a drag. The
// two grid edits are tested before the block, so external control or the platter stops scratching
// but not editing. A modifier on a grid that has anchors matches neither edit and, unless blocked,
// leaves no mode at all.
void QmlWaveformWidget::_chooseMouseMode() {
  const bool modifier = _shiftPressed || _capsLock;
  const bool anchors = _sampler && _sampler->hasAnchors();
  _mouseMode = NoMouseMode;
  if (_anchorMode && _markerHovered && anchors) {
    _mouseMode = MoveAnchorMode;
  } else if (!_markerHovered && modifier && !anchors) {
    _mouseMode = ShiftGridMode;
    // The drag may have been scratching until the modifier went down, so the touch is let go
    // before the grid is shifted.
    if (!_anchorMode)
      _endScratch();
  } else if (_externalControl || _platterControlled) {
    _mouseMode = BlockedMode;
  } else if (!_markerHovered && !modifier) {
    _mouseMode = ScratchMode;
    if (!_anchorMode)
      _startScratch();
  }
  switch (_mouseMode) {
    case NoMouseMode:
      _setCursorShape(Qt::OpenHandCursor);
      break;
    case BlockedMode:
      _setCursorShape(Qt::ForbiddenCursor);
      break;
    default:
      _setCursorShape(Qt::BlankCursor);
      break;
  }
}

// Does nothing unless the wheel mode is 1 and no modifier is held. The overlay depends on the
// mouse mode, so _chooseMouseMode() has to set that first; the touch is sent whichever mode was
// chosen.
void QmlWaveformWidget::_startScratch() {
  if (_scratchWheelMode != 1 || _shiftPressed || _capsLock)
    return;
  if (_mouseMode == ScratchMode)
    _scratchOverlayVisible = true;
  _sendScratchTouch(1);
  updateInCase();
}

void QmlWaveformWidget::_endScratch() {
  _scratchOverlayVisible = false;
  _sendScratchTouch(0);
  updateInCase();
}

// Looks the hovered marker up by position, because the pointer may stem from an earlier list, and
// chooses the mode from the result. The press point and the track position are stored as the base
// for measuring the drag and for placing the pointer on release.
void QmlWaveformWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  event->accept();
  _markerHovered = _findBeatMarker(_hoveredMarkerPosition);
  _chooseMouseMode();
  _pressPosition = event->localPos();
  _pressScreenPosition = event->screenPos().toPoint();
  _lastDragPosition = _timeAxisPosition(_pressPosition);
  _scratchOverlayVisible = false;
  _pressTrackPosition = _trackPosition;
  _startScratch();
}

void QmlWaveformWidget::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
  _dragging = true;
  const double delta = _timeAxisPosition(event->localPos()) - _lastDragPosition;
  // Putting the cursor back on the press point below can itself produce a move event. Its travel
  // is zero, so it ends here and does not send another request.
  if (delta == 0)
    return;
  _chooseMouseMode();
  WaveformRequestWriter* writer = _requestWriter();
  const int deck = _sampler ? _sampler->deckIndex() : -1;
  switch (_mouseMode) {
    case ShiftGridMode:
      // One shift is sent for each load of the beat markers. Travel made while waiting is dropped,
      // not added up, because the cursor returns to the press point either way.
      if (_gridEditArmed) {
        if (writer)
          writer->shiftBeatGrid(deck, Velk::clampToInt(delta * _framesPerPixel()));
        _gridEditArmed = false;
      }
      break;
    case MoveAnchorMode:
      _moveAnchor(delta);
      break;
    case ScratchMode: {
      const double rate = _sampler ? _sampler->sampleRate() : 0.0;
      // Dragging to the right moves the track back, hence the minus sign. With 100 frames per
      // pixel at a rate of 44100, a move of 10 columns gives -1000 / (44100 * 1.8), about -0.0126.
      const float amount = rate > 0 ? float((-delta * _framesPerPixel()) / (rate * kScratchDivisor)) : 0.0f;
      if (amount != 0 && writer) {
        writer->setMouseScratchTouch(deck, 1);
        writer->mouseScratchOrNudge(deck, amount);
      }
      break;
    }
    default:
      break;
  }
  if (_mouseMode == ShiftGridMode || _mouseMode == MoveAnchorMode || _mouseMode == ScratchMode) {
    // Every move is measured from the press point, where the blank cursor stays.
    if (QQuickWindow* shown = window())
      QCursor::setPos(shown->screen(), _pressScreenPosition);
    _lastDragPosition = _timeAxisPosition(_pressPosition);
  }
  updateInCase();
}

// Moves the hovered beat by the drag's travel, limited by its neighbours. At 100 frames per pixel,
// 3 columns take a beat from 50000 to 50300; the gap is 400 frames, so a next beat at 50500 holds
// it at 50100. A beat that is not an anchor itself and lies between two anchors cannot be moved.
void QmlWaveformWidget::_moveAnchor(double delta) {
  if (!_gridEditArmed || !_hoveredMarker || !_sampler)
    return;
  Sampler* sampler = _sampler;
  WaveformMarker* marker = _hoveredMarker;
  if (!marker->anchored && sampler->hasAnchorsOnBothSides(marker))
    return;
  const double framesPerPixel = _framesPerPixel();
  // A skin's long span makes a pixel more frames than an int holds.
  int target = Velk::clampToInt(delta * framesPerPixel + marker->position);
  const int gap = Velk::clampToInt(framesPerPixel * kAnchorGapPixels);
  const int rate = int(sampler->sampleRate());
  if (target <= 0 || target > sampler->trackLength())
    return;
  if (WaveformMarker* previous = sampler->previousBeat(marker)) {
    target = std::max(target, previous->position + gap);
    // Beyond the first anchor, a plain beat may not be pushed towards the previous one once the
    // spacing would exceed the tempo limit, which is 5292 frames at a rate of 44100. Moves away
    // from that neighbour still pass. The inequality test keeps the division from having a zero
    // divisor.
    if (!marker->anchored && sampler->firstAnchorPosition() <= _hoveredMarkerPosition && target != previous->position &&
        double(rate) / (target - previous->position) > kMaxBeatsPerSecond && target < _hoveredMarkerPosition)
      return;
  }
  if (WaveformMarker* next = sampler->nextBeat(marker)) {
    if (target > sampler->trackLength())
      return;
    target = std::min(target, next->position - gap);
    // The same limit mirrored for a beat ahead of the first anchor, where the spacing to the next
    // beat counts and only moves to the right are refused.
    if (!marker->anchored && sampler->firstAnchorPosition() > _hoveredMarkerPosition && target != next->position &&
        double(rate) / (next->position - target) > kMaxBeatsPerSecond && target > _hoveredMarkerPosition)
      return;
  }
  // Returning here keeps editing armed. Without a request there may be no load to arm it again.
  if (target == marker->position)
    return;
  if (WaveformRequestWriter* writer = _requestWriter())
    writer->moveBeatAnchor(sampler->deckIndex(), marker->position, target);
  // The new position is stored before the sampler's markers have caught up, so that the lookup
  // after the next load finds the moved beat.
  _hoveredMarkerPosition = target;
  _gridEditArmed = false;
}

// The pointer is placed first because that step still needs the mouse mode, the drag flag and the
// press data cleared below. The touch is released whatever the mode was, so a scratch cannot stay
// held after the button is up.
void QmlWaveformWidget::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  _placePointerAfterDrag();
  _scratchOverlayVisible = false;
  _sendScratchTouch(0);
  updateInCase();
  _markerHovered = false;
  _hoveredMarker = nullptr;
  _hoveredMarkerPosition = -1;
  _dragging = false;
  _pressTrackPosition = -1;
  _mouseMode = NoMouseMode;
  _setCursorShape(Qt::ArrowCursor);
}

// During a drag the cursor is held at the press point; this puts it where the dragged thing ended
// up. After an anchor move that is the marker's last drawn column. After a scratch it follows the
// audio: pressed at column 300 with the track 20 columns further on, it goes to 280. The result is
// kept within the canvas.
void QmlWaveformWidget::_placePointerAfterDrag() {
  if (!_dragging || (_mouseMode != MoveAnchorMode && _mouseMode != ScratchMode))
    return;
  const QQuickWindow* shown = window();
  if (!shown)
    return;
  const double pressAlongTime = _vertical ? _pressPosition.y() : _pressPosition.x();
  const int press = Velk::clampToInt(pressAlongTime * _deviceScale);
  // Whole columns, in a double: a skin's long span can make the track's move more than an int.
  const double moved = _mouseMode == MoveAnchorMode
                           ? double(press) - _hoveredMarkerX
                           : std::trunc((double(_trackPosition) - _pressTrackPosition) / _framesPerPixel());
  const int offset = Velk::clampToInt(press - moved, 0, _paintRect.width());
  QPoint to = QCursor::pos(shown->screen());
  if (_vertical)
    to.setY(_pressScreenPosition.y() - press + offset);
  else
    to.setX(_pressScreenPosition.x() - press + offset);
  QCursor::setPos(shown->screen(), to);
}

// Toggles the anchor on the beat under the pointer. The release of the first click has already
// forgotten the hovered marker, so the hit test is run again. The marker changes at once, ahead of
// any answer to the request, and a removed anchor also leaves the sampler's count and its tempo
// anchors here.
void QmlWaveformWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  event->accept();
  if (!_drawPhaseGrid || !_anchorMode || !_sampler)
    return;
  _hitVisibleMarker(_timeAxisPosition(event->localPos()));
  if (!_hoveredMarker)
    return;
  _hoveredMarker->anchored = !_hoveredMarker->anchored;
  if (WaveformRequestWriter* writer = _requestWriter())
    writer->setBeatAnchor(_sampler->deckIndex(), _hoveredMarker->position, _hoveredMarker->anchored);
  if (!_hoveredMarker->anchored) {
    _sampler->decrementAnchorCount();
    _sampler->removeTempoAnchor(_hoveredMarker);
  }
  update();
}

void QmlWaveformWidget::hoverEnterEvent(QHoverEvent* event) {
  // The first position inside the strip comes with the enter, not as a move.
  hoverMoveEvent(event);
}

// In anchor mode this also records the marker that a following press will act on. A cross shows a
// beat that is not yet an anchor, and the sizing cursor along the time axis shows one that is.
void QmlWaveformWidget::hoverMoveEvent(QHoverEvent* event) {
  const double position = _timeAxisPosition(event->posF());
  if (_drawPhaseGrid && _anchorMode) {
    _hitVisibleMarker(position);
    if (_hoveredMarker) {
      _setCursorShape(!_hoveredMarker->anchored ? Qt::CrossCursor : _vertical ? Qt::SizeVerCursor : Qt::SizeHorCursor);
      return;
    }
  }
  _setCursorShape(_externalControl ? Qt::ForbiddenCursor : Qt::OpenHandCursor);
}

// Takes the first visible marker within reach, in list order, not the nearest. Both columns are
// cut to whole numbers: a pointer at 200.7 hits a marker at 205.9 but misses one at 206. A
// negative x marks a beat without a column and is skipped.
void QmlWaveformWidget::_hitVisibleMarker(double position) {
  _hoveredMarker = nullptr;
  _hoveredMarkerPosition = -1;
  if (!_sampler)
    return;
  const int at = int(position);
  for (WaveformMarker* marker : _sampler->visibleBeatMarkers()) {
    if (marker->x >= 0 && std::abs(int(marker->x) - at) <= kHitPixels) {
      _hoveredMarker = marker;
      _hoveredMarkerPosition = marker->position;
      return;
    }
  }
}

// Searches all beats of the track, not just the visible ones, and needs an exact match of the
// position. On success it refreshes the pointer and, if the beat has a column, the column used on
// release; otherwise it clears the pointer but keeps the stored position.
bool QmlWaveformWidget::_findBeatMarker(int position) {
  if (_drawPhaseGrid && _sampler) {
    for (WaveformMarker* marker : _sampler->beatMarkers()) {
      if (marker->position == position) {
        _hoveredMarker = marker;
        if (marker->x != -1.0)
          _hoveredMarkerX = int(marker->x);
        return true;
      }
    }
  }
  _hoveredMarker = nullptr;
  return false;
}
