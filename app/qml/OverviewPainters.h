#pragma once
// The layers of the waveform overview, which shows a deck's whole track across its width: the
// waveform in three pens (played, still to play, played inside the loop), the loop, cue and
// quick-cue markers, the track's parts, the tempo anchors, and the now line with the span the
// scrolling waveform shows. Positions map to columns through the track length; while the length is
// unknown (0 from a new track until the engine tells it) only the borders are drawn.
//
// The waveform painter keeps three pictures that grow column by column as the peaks arrive, so a
// paint during playback only copies column ranges of them; the widget keeps the markers in a
// picture of its own.
//
// Threads: GUI thread.

#include <QFont>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QVector>

#include "app/qml/DeclarativeSvgItem.h"  // SVGMarker hands its item out
#include "app/qml/Painter.h"
#include "app/qml/SVGMarker.h"

class OverviewWaveformPainter : public Painter {
public:
  OverviewWaveformPainter(Sampler* sampler, QSize size, float topOffset, float bottomOffset);

  /// The play position, which separates the played from the still-to-play columns.
  void setTrackPosition(int position) { _trackPosition = position; }
  int trackPosition() const { return _trackPosition; }
  /// The part of the track up to which the pictures are drawn.
  double drawnFraction() const { return _drawnFraction; }

  /// Empty pictures of the canvas size, drawn from the track's start at the next redraw.
  void resetPixmaps();
  /// No pictures at all, until resetPixmaps.
  void clear();
  /// Adds the columns that arrived since the last call to the three pictures; after a complete
  /// track, draws every column again.
  void redrawPixmaps();

  QColor backgroundBrushColor() const { return _backgroundBrush.color(); }
  void setBackgroundBrushColor(const QColor& color) { _backgroundBrush.setColor(color); }
  QColor remainingPenColor() const { return _remainingPen.color(); }
  /// Draws the columns that have not been drawn yet in the new colour.
  void setRemainingPenColor(const QColor& color);
  int remainingPenWidth() const { return _remainingPen.width(); }
  void setRemainingPenWidth(int width) { _remainingPen.setWidth(width); }
  QColor elapsedPenColor() const { return _elapsedPen.color(); }
  void setElapsedPenColor(const QColor& color);
  int elapsedPenWidth() const { return _elapsedPen.width(); }
  void setElapsedPenWidth(int width) { _elapsedPen.setWidth(width); }
  QColor elapsedLoopPenColor() const { return _elapsedLoopPen.color(); }
  void setElapsedLoopPenColor(const QColor& color);
  int elapsedLoopPenWidth() const { return _elapsedLoopPen.width(); }
  void setElapsedLoopPenWidth(int width) { _elapsedLoopPen.setWidth(width); }
  QColor bordersPenColor() const { return _bordersPen.color(); }
  void setBordersPenColor(const QColor& color) { _bordersPen.setColor(color); }
  int bordersPenWidth() const { return _bordersPen.width(); }
  void setBordersPenWidth(int width) { _bordersPen.setWidth(width); }

  const QImage& remainingPixmap() const { return _remainingPixmap; }
  const QImage& elapsedPixmap() const { return _elapsedPixmap; }
  const QImage& elapsedLoopPixmap() const { return _elapsedLoopPixmap; }

  /// Composes the played, played-loop and still-to-play columns, then the borders.
  void paint(QPainter* painter);

private:
  void _renderPixmap(const QPen& pen, QImage& pixmap, double fraction);
  /// Copies count columns from first on, over the whole height, clipped to the canvas.
  void _copyColumns(QPainter* painter, const QImage& pixmap, int first, int count) const;
  void _drawBorders(QPainter* painter) const;

  int32_t _trackPosition = -1;
  double _drawnFraction = 0.0;
  QBrush _backgroundBrush{Qt::yellow};
  QPen _remainingPen{Qt::yellow};
  QPen _elapsedPen{Qt::magenta};
  QPen _elapsedLoopPen{Qt::magenta};
  QPen _bordersPen{Qt::magenta};
  // Premultiplied ARGB: the pixels a pixmap would hold, uploaded without conversion.
  QImage _remainingPixmap;
  QImage _elapsedPixmap;
  QImage _elapsedLoopPixmap;
};

class OverviewLoopMarkerPainter : public Painter {
public:
  using Painter::Painter;
  /// The loop-in, then the loop-out line, from the top to the bottom border.
  void paint(QPainter* painter);
};

class OverviewCueMarkerPainter : public QObject, public Painter {
  Q_OBJECT
  Q_PROPERTY(QColor cueMarkerPenColor WRITE setCueMarkerPenColor)
  Q_PROPERTY(int cueMarkerPenWidth WRITE setCueMarkerPenWidth)

public:
  OverviewCueMarkerPainter(Sampler* sampler, QSize size, float topOffset, float bottomOffset)
      : Painter(sampler, size, topOffset, bottomOffset) {}

  const QPen& cueMarkerPen() const { return _cueMarkerPen; }
  void setCueMarkerPenColor(const QColor& color) { _cueMarkerPen.setColor(color); }
  void setCueMarkerPenWidth(int width) { _cueMarkerPen.setWidth(width); }
  SVGMarker* quickCueMarker() const { return _quickCueMarker; }
  void setQuickCueMarker(SVGMarker* marker) { _quickCueMarker = marker; }
  QFont labelFont() const { return _labelFont; }
  void setLabelFont(const QFont& font) { _labelFont = font; }
  QColor labelColor() const { return _labelColor; }
  void setLabelColor(const QColor& color) { _labelColor = color; }

  /// The cue line, then each quick cue's marker graphic with its label centred on it.
  void paint(QPainter* painter);

private:
  QPen _cueMarkerPen{Qt::magenta};
  QVector<WaveformMarker*> _quickCues;  // refilled from the model on every paint
  // The skin owns the marker and may destroy it: the quick cues are then not drawn.
  QPointer<SVGMarker> _quickCueMarker;
  QFont _labelFont;
  QColor _labelColor;
};

class OverviewNowLinePainter : public Painter {
public:
  using Painter::Painter;

  bool drawDisplayedSpan() const { return _drawDisplayedSpan; }
  void setDrawDisplayedSpan(bool value) { _drawDisplayedSpan = value; }
  /// The now line at column x, kept a pen's width inside the canvas, and when asked the span of
  /// frames around position that the scrolling waveform drew last.
  void paint(QPainter* painter, int x, int position);

private:
  bool _drawDisplayedSpan = false;
};

class OverviewPartPainter : public Painter {
public:
  using Painter::Painter;
  /// Each part as a line in its colour along the top border.
  void paint(QPainter* painter);
};

class OverviewTempoAnchorsPainter : public Painter {
public:
  using Painter::Painter;
  /// A tick in the top margin for each tempo anchor.
  void paint(QPainter* painter);
};
