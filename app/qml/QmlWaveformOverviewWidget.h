#pragma once
// The deck's waveform overview ("QmlWaveformOverviewWidget"): one strip showing the whole track,
// the played part and the part still to play in different pens, the loop, cue and quick-cue
// markers, the tempo anchors, the track's parts, the span the scrolling waveform shows, and the
// now line. It has no mouse handling.
//
// A paint during playback only composes pictures: the waveform painter keeps the waveform in
// pictures that grow as the peaks arrive, the widget keeps every marker in one picture redrawn
// only when markers change, and the play position repaints only when it reaches another column.
//
// The skin owns the model and the quick-cue marker and may destroy them: the overview then keeps
// its borders.
//
// Threads: GUI thread (the panel's QQuickWidget paints there).

#include <QtQml/qqml.h>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <array>
#include <memory>

#include "app/panel/Sampler.h"
#include "app/qml/DeclarativeSvgItem.h"  // SVGMarker hands its item out
#include "app/qml/SVGMarker.h"

class OverviewCueMarkerPainter;
class Painter;
class OverviewLoopMarkerPainter;
class OverviewNowLinePainter;
class OverviewPartPainter;
class OverviewTempoAnchorsPainter;
class OverviewWaveformPainter;

class QmlWaveformOverviewWidget : public QQuickPaintedItem {
  Q_OBJECT
  Q_PROPERTY(int trackPosition READ trackPosition WRITE setTrackPosition)
  Q_PROPERTY(bool playing READ playing WRITE setPlaying)
  Q_PROPERTY(Sampler* sampler READ sampler WRITE setSampler NOTIFY samplerChanged)
  Q_PROPERTY(QColor backgroundBrushColor READ backgroundBrushColor WRITE setBackgroundBrushColor)
  Q_PROPERTY(QColor waveformRemainingPenColor READ waveformRemainingPenColor WRITE setWaveformRemainingPenColor)
  Q_PROPERTY(int waveformRemainingPenWidth READ waveformRemainingPenWidth WRITE setWaveformRemainingPenWidth)
  Q_PROPERTY(QColor waveformElapsedPenColor READ waveformElapsedPenColor WRITE setWaveformElapsedPenColor)
  Q_PROPERTY(int waveformElapsedPenWidth READ waveformElapsedPenWidth WRITE setWaveformElapsedPenWidth)
  Q_PROPERTY(QColor waveformElapsedLoopPenColor READ waveformElapsedLoopPenColor WRITE setWaveformElapsedLoopPenColor)
  Q_PROPERTY(int waveformElapsedLoopPenWidth READ waveformElapsedLoopPenWidth WRITE setWaveformElapsedLoopPenWidth)
  Q_PROPERTY(QColor waveformBordersPenColor READ waveformBordersPenColor WRITE setWaveformBordersPenColor)
  Q_PROPERTY(int waveformBordersPenWidth READ waveformBordersPenWidth WRITE setWaveformBordersPenWidth)
  Q_PROPERTY(QColor loopMarkerPenColor READ loopMarkerPenColor WRITE setLoopMarkerPenColor)
  Q_PROPERTY(int loopMarkerPenWidth READ loopMarkerPenWidth WRITE setLoopMarkerPenWidth)
  Q_PROPERTY(QColor cueMarkerPenColor READ cueMarkerPenColor WRITE setCueMarkerPenColor)
  Q_PROPERTY(int cueMarkerPenWidth READ cueMarkerPenWidth WRITE setCueMarkerPenWidth)
  Q_PROPERTY(int partPainterPenWidth READ partPainterPenWidth WRITE setPartPainterPenWidth)
  Q_PROPERTY(QColor nowLinePenColor READ nowLinePenColor WRITE setNowLinePenColor)
  Q_PROPERTY(int nowLinePenWidth READ nowLinePenWidth WRITE setNowLinePenWidth)
  Q_PROPERTY(QColor tempoAnchorsPenColor READ tempoAnchorsPenColor WRITE setTempoAnchorsPenColor)
  Q_PROPERTY(int tempoAnchorsPenWidth READ tempoAnchorsPenWidth WRITE setTempoAnchorsPenWidth)
  Q_PROPERTY(SVGMarker* svgQuickCueMarker WRITE setSvgQuickCueMarker)
  Q_PROPERTY(QFont quickCueMarkerFont WRITE setQuickCueMarkerFont)
  Q_PROPERTY(QColor quickCueMarkerFontColor WRITE setQuickCueMarkerFontColor)
  Q_PROPERTY(float topOffset READ topOffset WRITE setTopOffset NOTIFY topOffsetChanged)
  Q_PROPERTY(float bottomOffset READ bottomOffset WRITE setBottomOffset NOTIFY bottomOffsetChanged)
  Q_PROPERTY(bool drawLoopMarker WRITE setDrawLoopMarker)
  Q_PROPERTY(bool drawCueMarker WRITE setDrawCueMarker)
  Q_PROPERTY(bool drawTempoAnchors WRITE setDrawTempoAnchors)
  Q_PROPERTY(bool drawParts WRITE setDrawParts)
  Q_PROPERTY(bool drawDisplayedSpan WRITE setDrawDisplayedSpan)

public:
  explicit QmlWaveformOverviewWidget(QQuickItem* parent = nullptr);
  ~QmlWaveformOverviewWidget() override;

  int trackPosition() const { return _trackPosition; }
  /// Ignored without a sampler; kept within the track; repaints only when the now line moves.
  void setTrackPosition(int position);
  bool playing() const { return _playing; }
  void setPlaying(bool value) { _playing = value; }
  Sampler* sampler() const { return _sampler; }
  /// Follows the new sampler only and draws its waveform from the start.
  void setSampler(Sampler* sampler);
  QColor backgroundBrushColor() const;
  void setBackgroundBrushColor(const QColor& color);
  QColor waveformRemainingPenColor() const;
  /// Clears the overview, which is drawn again from the data the sampler holds.
  void setWaveformRemainingPenColor(const QColor& color);
  int waveformRemainingPenWidth() const;
  void setWaveformRemainingPenWidth(int width);
  QColor waveformElapsedPenColor() const;
  void setWaveformElapsedPenColor(const QColor& color);
  int waveformElapsedPenWidth() const;
  void setWaveformElapsedPenWidth(int width);
  QColor waveformElapsedLoopPenColor() const;
  void setWaveformElapsedLoopPenColor(const QColor& color);
  int waveformElapsedLoopPenWidth() const;
  void setWaveformElapsedLoopPenWidth(int width);
  QColor waveformBordersPenColor() const;
  void setWaveformBordersPenColor(const QColor& color);
  int waveformBordersPenWidth() const;
  /// Also the border width every painter but the part painter keeps clear of.
  void setWaveformBordersPenWidth(int width);
  QColor loopMarkerPenColor() const;
  void setLoopMarkerPenColor(const QColor& color);
  int loopMarkerPenWidth() const;
  void setLoopMarkerPenWidth(int width);
  QColor cueMarkerPenColor() const;
  void setCueMarkerPenColor(const QColor& color);
  int cueMarkerPenWidth() const;
  void setCueMarkerPenWidth(int width);
  int partPainterPenWidth() const;
  void setPartPainterPenWidth(int width);
  QColor nowLinePenColor() const;
  void setNowLinePenColor(const QColor& color);
  int nowLinePenWidth() const;
  void setNowLinePenWidth(int width);
  QColor tempoAnchorsPenColor() const;
  void setTempoAnchorsPenColor(const QColor& color);
  int tempoAnchorsPenWidth() const;
  void setTempoAnchorsPenWidth(int width);
  void setSvgQuickCueMarker(SVGMarker* marker);
  void setQuickCueMarkerFont(const QFont& font);
  void setQuickCueMarkerFontColor(const QColor& color);
  float topOffset() const { return _topOffset; }
  void setTopOffset(float offset);
  float bottomOffset() const { return _bottomOffset; }
  void setBottomOffset(float offset);
  void setDrawLoopMarker(bool value);
  void setDrawCueMarker(bool value);
  void setDrawTempoAnchors(bool value);
  void setDrawParts(bool value);
  void setDrawDisplayedSpan(bool value);

  /// The painters' canvas in device pixels.
  QRect paintRect() const { return _paintRect; }
  int nowLinePixel() const { return _nowLinePixel; }
  /// The cached picture of every marker; null until drawn and after a new track.
  const QImage& markersPixmap() const { return _markersPixmap; }
  OverviewWaveformPainter* waveformPainter() const { return _waveformPainter.get(); }
  OverviewNowLinePainter* nowLinePainter() const { return _nowLinePainter.get(); }
  OverviewCueMarkerPainter* cueMarkerPainter() const { return _cueMarkerPainter.get(); }
  OverviewPartPainter* partPainter() const { return _partPainter.get(); }

  void paint(QPainter* painter) override;

signals:
  void topOffsetChanged();
  void bottomOffsetChanged();
  /// For skins; the widget never emits it.
  void samplerChanged();

public slots:
  void resetWaveformPixmaps(bool update);
  void resetWaveformPixmaps() { resetWaveformPixmaps(true); }
  void redrawWaveformPixmap(bool update);
  void redrawWaveformPixmap() { redrawWaveformPixmap(true); }
  void redrawMarkers(bool update);
  void redrawMarkers() { redrawMarkers(true); }
  /// Forgets the waveform and the markers: the deck has a new track, or none.
  void clear();
  void updateWidget() { update(); }

protected slots:
  /// Repaints unless playing, when the play position's moves repaint anyway.
  void updateInCase();

protected:
  void geometryChanged(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
  /// Lays the canvas out for a rectangle of device pixels; an empty or unchanged one changes
  /// nothing.
  void _layOut(const QRect& rect, bool update);
  void _setDrawSwitch(bool& drawSwitch, bool value);
  /// The painters that keep clear of the borders and follow the margins: all but the part painter.
  std::array<Painter*, 5> _framedPainters() const;

  // The skin owns the model and may destroy it.
  QPointer<Sampler> _sampler;
  int32_t _trackPosition = -1;
  std::unique_ptr<OverviewWaveformPainter> _waveformPainter;
  std::unique_ptr<OverviewNowLinePainter> _nowLinePainter;
  std::unique_ptr<OverviewLoopMarkerPainter> _loopMarkerPainter;
  std::unique_ptr<OverviewCueMarkerPainter> _cueMarkerPainter;
  std::unique_ptr<OverviewPartPainter> _partPainter;
  std::unique_ptr<OverviewTempoAnchorsPainter> _tempoAnchorsPainter;
  QRect _paintRect;
  int32_t _nowLinePixel = 0;
  bool _paintersReady = false;
  QImage _markersPixmap;
  float _topOffset = 2.0f;
  float _bottomOffset = 13.0f;
  bool _drawLoopMarker = true;
  bool _drawCueMarker = true;
  bool _drawTempoAnchors = true;
  bool _drawParts = true;
  bool _playing = false;
};

QML_DECLARE_TYPE(QmlWaveformOverviewWidget)
