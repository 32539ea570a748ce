#pragma once
// The deck's scrolling waveform ("QmlWaveformWidget"): a strip showing secondsToDisplay seconds of
// playing time around the play position, with the beat grid, the loop and cue markers and the now
// line over it, horizontally or vertically and optionally mirrored. It draws nothing itself: on
// every paint it tells its six painters where the play position is and how many frames the strip
// covers, at the window's device pixels.
//
// With the mouse the user scratches or nudges the track (drag), shifts the whole beat grid (drag
// with Shift or Caps Lock on a track without anchors), and in anchor mode sets and removes tempo
// anchors (double click on a beat) and drags them. Each becomes a waveform request to the engine.
// While dragging, the pointer is put back at the press point after every move, so that each move
// is measured from there; the release puts it where the dragged beat or track point went. Grid
// edits go one at a time: an edit waits for the engine's new grid before the next is sent.
//
// The skin assigns the deck's Sampler and the context object as rootObject, from which the widget
// takes the request writer; without one every request is dropped. The skin owns the model and the
// SVG markers and may destroy them: the strip then stays empty.
//
// Threads: GUI thread (the panel's QQuickWidget paints there).

#include <QtQml/qqml.h>
#include <QColor>
#include <QFont>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QTransform>
#include <array>
#include <memory>

#include "app/panel/Sampler.h"
#include "app/qml/DeclarativeSvgItem.h"  // SVGMarker hands its item out
#include "app/qml/SVGMarker.h"

class DisplayCueMarkerPainter;
class DisplayLoopMarkerPainter;
class DisplayNowLinePainter;
class DisplayPhaseGridPainter;
class DisplayWaveformPainter;
class OverlayPainter;
class Painter;
class VelkScriptRoot;
class WaveformRequestWriter;

class QmlWaveformWidget : public QQuickPaintedItem {
  Q_OBJECT
  Q_PROPERTY(QObject* rootObject READ rootObject WRITE setRootObject)
  Q_PROPERTY(int trackPosition READ trackPosition WRITE setTrackPosition)
  Q_PROPERTY(float speed READ speed WRITE setSpeed)
  Q_PROPERTY(Sampler* sampler READ sampler WRITE setSampler NOTIFY samplerChanged)
  Q_PROPERTY(bool externalControl READ externalControl WRITE setExternalControl)
  Q_PROPERTY(bool platterControlled READ platterControlled WRITE setPlatterControlled)
  Q_PROPERTY(bool lockZoom READ lockZoom WRITE setLockZoom)
  Q_PROPERTY(bool capsLock READ capsLock WRITE setCapsLock)
  Q_PROPERTY(bool shiftPressed READ shiftPressed WRITE setShiftPressed NOTIFY shiftPressedChanged)
  Q_PROPERTY(bool loop READ loop WRITE setLoop)
  Q_PROPERTY(bool inverse READ inverse WRITE setInverse)
  Q_PROPERTY(bool vertical READ vertical WRITE setVertical)
  Q_PROPERTY(bool playing READ getPlaying WRITE setPlaying)
  Q_PROPERTY(bool drawPhaseGrid READ drawPhaseGrid WRITE setDrawPhaseGrid)
  Q_PROPERTY(bool anchorMode READ anchorMode WRITE setAnchorMode)
  Q_PROPERTY(float secondsToDisplay READ secondsToDisplay WRITE setSecondsToDisplay)
  Q_PROPERTY(QColor backgroundBrushColor READ backgroundBrushColor WRITE setBackgroundBrushColor)
  Q_PROPERTY(
      QColor backgroundAnchorModeBrushColor READ backgroundAnchorModeBrushColor WRITE setBackgroundAnchorModeBrushColor)
  Q_PROPERTY(QColor waveformPenColor READ waveformPenColor WRITE setWaveformPenColor)
  Q_PROPERTY(int waveformPenWidth READ waveformPenWidth WRITE setWaveformPenWidth)
  Q_PROPERTY(QColor waveformLoopPenColor READ waveformLoopPenColor WRITE setWaveformLoopPenColor)
  Q_PROPERTY(int waveformLoopPenWidth READ waveformLoopPenWidth WRITE setWaveformLoopPenWidth)
  Q_PROPERTY(QColor nowLinePenColor READ nowLinePenColor WRITE setNowLinePenColor)
  Q_PROPERTY(int nowLinePenWidth READ nowLinePenWidth WRITE setNowLinePenWidth)
  Q_PROPERTY(QColor scratchControlOverlayLayerColor READ scratchControlOverlayLayerColor WRITE
                 setScratchControlOverlayLayerColor)
  Q_PROPERTY(float topOffset READ topOffset WRITE setTopOffset)
  Q_PROPERTY(float bottomOffset READ bottomOffset WRITE setBottomOffset)
  Q_PROPERTY(SVGMarker* svgBeatMarker READ svgBeatMarker WRITE setSvgBeatMarker)
  Q_PROPERTY(SVGMarker* svgDownbeatMarker READ svgDownbeatMarker WRITE setSvgDownbeatMarker)
  Q_PROPERTY(SVGMarker* svgAnchoredBeatMarker READ svgAnchoredBeatMarker WRITE setSvgAnchoredBeatMarker)
  Q_PROPERTY(SVGMarker* svgAnchoredDownbeatMarker READ svgAnchoredDownbeatMarker WRITE setSvgAnchoredDownbeatMarker)
  Q_PROPERTY(SVGMarker* svgLoopInMarker READ svgLoopInMarker WRITE setSvgLoopInMarker)
  Q_PROPERTY(SVGMarker* svgLoopOutMarker READ svgLoopOutMarker WRITE setSvgLoopOutMarker)
  Q_PROPERTY(SVGMarker* svgCueMarker READ svgCueMarker WRITE setSvgCueMarker)
  Q_PROPERTY(SVGMarker* svgQuickCueMarker READ svgQuickCueMarker WRITE setSvgQuickCueMarker)
  Q_PROPERTY(QFont quickCueMarkerFont READ quickCueMarkerFont WRITE setQuickCueMarkerFont)
  Q_PROPERTY(QColor quickCueMarkerFontColor READ quickCueMarkerFontColor WRITE setQuickCueMarkerFontColor)

public:
  /// What a drag does, chosen at the press and again at every move.
  enum MouseMode { NoMouseMode = 0, ShiftGridMode = 1, MoveAnchorMode = 2, ScratchMode = 3, BlockedMode = 4 };

  explicit QmlWaveformWidget(QQuickItem* parent = nullptr);
  ~QmlWaveformWidget() override;

  QObject* rootObject() const;
  /// Takes the request writer of the context object and hands it to the sampler; another object
  /// leaves the writer as it is.
  void setRootObject(QObject* object);
  int trackPosition() const { return _trackPosition; }
  /// Ignored without a sampler and beyond the track's length.
  void setTrackPosition(int position);
  float speed() const { return _speed; }
  /// The deck's speed in percent: the strip covers 1 + speed / 100 times its seconds, 0 to 2.
  void setSpeed(float speed);
  double speedFactor() const { return _speedFactor; }
  Sampler* sampler() const { return _sampler; }
  /// Follows the new sampler only: the previous one's track changes no longer reach the widget.
  void setSampler(Sampler* sampler);
  bool externalControl() const { return _externalControl; }
  void setExternalControl(bool value) { _externalControl = value; }
  bool platterControlled() const { return _platterControlled; }
  void setPlatterControlled(bool value) { _platterControlled = value; }
  bool lockZoom() const { return _lockZoom; }
  /// With the zoom locked the strip covers its seconds whatever the speed.
  void setLockZoom(bool value);
  bool capsLock() const { return _capsLock; }
  void setCapsLock(bool value) { _capsLock = value; }
  bool shiftPressed() const { return _shiftPressed; }
  void setShiftPressed(bool value);
  bool loop() const { return _loop; }
  void setLoop(bool value);
  bool inverse() const { return _inverse; }
  void setInverse(bool value);
  bool drawPhaseGrid() const { return _drawPhaseGrid; }
  void setDrawPhaseGrid(bool value);
  bool anchorMode() const { return _anchorMode; }
  void setAnchorMode(bool value);
  float secondsToDisplay() const { return _secondsToDisplay; }
  void setSecondsToDisplay(float seconds);
  QColor backgroundBrushColor() const;
  void setBackgroundBrushColor(const QColor& color);
  QColor backgroundAnchorModeBrushColor() const;
  void setBackgroundAnchorModeBrushColor(const QColor& color);
  QColor waveformPenColor() const;
  void setWaveformPenColor(const QColor& color);
  int waveformPenWidth() const;
  void setWaveformPenWidth(int width);
  QColor waveformLoopPenColor() const;
  void setWaveformLoopPenColor(const QColor& color);
  int waveformLoopPenWidth() const;
  void setWaveformLoopPenWidth(int width);
  QColor nowLinePenColor() const;
  void setNowLinePenColor(const QColor& color);
  int nowLinePenWidth() const;
  void setNowLinePenWidth(int width);
  QColor scratchControlOverlayLayerColor() const;
  void setScratchControlOverlayLayerColor(const QColor& color);
  float topOffset() const { return _topOffset; }
  void setTopOffset(float offset);
  float bottomOffset() const { return _bottomOffset; }
  void setBottomOffset(float offset);
  SVGMarker* svgBeatMarker() const { return _svgMarkers[BeatMarker]; }
  SVGMarker* svgDownbeatMarker() const { return _svgMarkers[DownbeatMarker]; }
  SVGMarker* svgAnchoredBeatMarker() const { return _svgMarkers[AnchoredBeatMarker]; }
  SVGMarker* svgAnchoredDownbeatMarker() const { return _svgMarkers[AnchoredDownbeatMarker]; }
  SVGMarker* svgLoopInMarker() const { return _svgMarkers[LoopInMarker]; }
  SVGMarker* svgLoopOutMarker() const { return _svgMarkers[LoopOutMarker]; }
  SVGMarker* svgCueMarker() const { return _svgMarkers[CueMarker]; }
  SVGMarker* svgQuickCueMarker() const { return _svgMarkers[QuickCueMarker]; }
  QFont quickCueMarkerFont() const;
  QColor quickCueMarkerFontColor() const;

  /// The painters' canvas in device pixels, width and height exchanged in vertical mode.
  QRect paintRect() const { return _paintRect; }
  MouseMode mouseMode() const { return _mouseMode; }
  bool scratchOverlayVisible() const { return _scratchOverlayVisible; }
  bool gridEditArmed() const { return _gridEditArmed; }

  void paint(QPainter* painter) override;

signals:
  // Only shiftPressedChanged is emitted here; the others are for the skins.
  void mostLeftSampleChanged();
  void mostRightSampleChanged();
  void shiftPressedChanged();
  void samplerChanged();

public slots:
  /// Forgets the play position and any drag: the deck has a new track, or none.
  void resetWidget();
  bool vertical() const { return _vertical; }
  /// Time runs along the y axis.
  void setVertical(bool value);
  /// The engine's new grid arrived: one more grid edit may go, and the hovered beat is found again.
  void setRequestedBeatMarkersAsAvailable();

protected slots:
  void enableMouseHandling();
  void disableMouseHandling();
  void updateWidget();
  void setScratchWheelMode(int mode) { _scratchWheelMode = mode; }
  bool getPlaying() const { return _playing; }
  /// Repaints only as trackPosition moves.
  void setPlaying(bool value) { _playing = value; }
  void setSvgBeatMarker(SVGMarker* marker);
  void setSvgDownbeatMarker(SVGMarker* marker);
  void setSvgAnchoredBeatMarker(SVGMarker* marker);
  void setSvgAnchoredDownbeatMarker(SVGMarker* marker);
  void setSvgLoopInMarker(SVGMarker* marker);
  void setSvgLoopOutMarker(SVGMarker* marker);
  void setSvgCueMarker(SVGMarker* marker);
  void setSvgQuickCueMarker(SVGMarker* marker);
  void setQuickCueMarkerFont(const QFont& font);
  void setQuickCueMarkerFontColor(const QColor& color);
  /// Repaints unless playing, when trackPosition's moves repaint anyway.
  void updateInCase();

protected:
  void geometryChanged(const QRectF& newGeometry, const QRectF& oldGeometry) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void hoverEnterEvent(QHoverEvent* event) override;
  void hoverMoveEvent(QHoverEvent* event) override;

private:
  enum SvgMarkerSlot {
    BeatMarker,
    DownbeatMarker,
    AnchoredBeatMarker,
    AnchoredDownbeatMarker,
    LoopInMarker,
    LoopOutMarker,
    CueMarker,
    QuickCueMarker,
    SvgMarkerSlotCount
  };

  /// All six, which share the model, the canvas and the margins.
  std::array<Painter*, 6> _painters() const;
  void _setSvgMarker(SvgMarkerSlot slot, SVGMarker* marker);
  /// Lays the canvas out for a rectangle of device pixels; a zero-sized one keeps the canvas.
  void _layOut(QSize deviceSize);
  WaveformRequestWriter* _requestWriter() const;
  /// The zoom the strip is drawn and dragged at.
  double _zoom() const { return _lockZoom ? 1.0 : _speedFactor; }
  double _framesPerPixel() const;
  /// A point's place along the time axis, in device pixels.
  double _timeAxisPosition(const QPointF& point) const;
  void _chooseMouseMode();
  void _startScratch();
  void _endScratch();
  void _moveAnchor(double delta);
  /// The pointer lands on the dragged beat, or on the point of the track that was under it.
  void _placePointerAfterDrag();
  /// The visible beat marker within 5 pixels of the position becomes the hovered one.
  void _hitVisibleMarker(double position);
  /// The grid's marker at position becomes the hovered one; false when there is none.
  bool _findBeatMarker(int position);
  void _setCursorShape(Qt::CursorShape shape);
  void _sendScratchTouch(int value);

  // The skin owns the context object, the model and the markers, and may destroy any of them.
  QPointer<VelkScriptRoot> _root;
  QPointer<Sampler> _sampler;
  int32_t _trackPosition = -1;
  float _secondsToDisplay = 7.1f;
  float _topOffset = 6.0f;
  float _bottomOffset = 6.0f;
  float _speed = 0.0f;
  double _speedFactor = 1.0;
  bool _anchorMode = false;
  bool _drawPhaseGrid = true;
  bool _inverse = false;
  bool _vertical = false;
  bool _paintersReady = false;
  bool _gridEditArmed = false;
  bool _markerHovered = false;
  bool _loop = false;
  QRect _paintRect;
  // A marker of the sampler's grid; the grid is replaced only together with phaseGridMarkersLoaded
  // or newTrack, whose slots look it up again or forget it; read only while the sampler exists.
  WaveformMarker* _hoveredMarker = nullptr;
  int32_t _hoveredMarkerPosition = -1;
  std::unique_ptr<DisplayWaveformPainter> _waveformPainter;
  std::unique_ptr<DisplayPhaseGridPainter> _phaseGridPainter;
  std::unique_ptr<DisplayLoopMarkerPainter> _loopMarkerPainter;
  std::unique_ptr<DisplayCueMarkerPainter> _cueMarkerPainter;
  std::unique_ptr<DisplayNowLinePainter> _nowLinePainter;
  std::unique_ptr<OverlayPainter> _overlayPainter;
  double _lastDragPosition = 0.0;
  bool _scratchOverlayVisible = false;
  QTransform _verticalTransform;
  QTransform _verticalInverseTransform;
  QTransform _inverseTransform;
  int _scratchWheelMode = 1;
  MouseMode _mouseMode = NoMouseMode;
  bool _playing = false;
  bool _externalControl = false;
  bool _platterControlled = false;
  bool _lockZoom = false;
  bool _capsLock = false;
  bool _shiftPressed = false;
  bool _dragging = false;
  double _deviceScale = 1.0;
  int32_t _pressTrackPosition = -1;
  int32_t _hoveredMarkerX = -1;
  QPointF _pressPosition;
  QPoint _pressScreenPosition;
  QPointer<SVGMarker> _svgMarkers[SvgMarkerSlotCount];
};

QML_DECLARE_TYPE(QmlWaveformWidget)
