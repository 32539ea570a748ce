#pragma once
// The waveform of the scrolling strip: one vertical line per device-pixel column, hanging from the
// top margin, as long as the loudest peak the column covers (read from the model's levels, never
// from the raw peaks). The columns are spread linearly between anchors: the grid markers the phase
// grid placed, so that the waveform stretches to fit an even grid, or, in anchor mode while not
// playing, the two edges of the strip around the play position. While drawing it also tells the
// loop, cue and quick-cue markers in which column they lie, and reports the first and last frame it
// drew.
//
// Threads: GUI thread.

#include <QLineF>
#include <QVector>
#include <vector>

#include "app/qml/Painter.h"

class DisplayWaveformPainter : public Painter {
public:
  DisplayWaveformPainter(Sampler* sampler, QSize size, float topOffset, float bottomOffset)
      : Painter(sampler, size, topOffset, bottomOffset) {}

  void setTrackPosition(int position) { _trackPosition = position; }
  /// Shades the columns outside the model's loop with the loop pen.
  void setLoop(bool loop) { _loop = loop; }
  /// Only held for reading back: the layout and the paint take the mode as an argument.
  void setAnchorMode(bool anchorMode) { _anchorMode = anchorMode; }
  bool anchorMode() const { return _anchorMode; }

  QColor waveformPenColor() const { return _waveformPen.color(); }
  void setWaveformPenColor(const QColor& color) { _waveformPen.setColor(color); }
  int waveformPenWidth() const { return _waveformPen.width(); }
  void setWaveformPenWidth(int width) { _waveformPen.setWidth(width); }
  QColor waveformLoopPenColor() const { return _waveformLoopPen.color(); }
  void setWaveformLoopPenColor(const QColor& color) { _waveformLoopPen.setColor(color); }
  int waveformLoopPenWidth() const { return _waveformLoopPen.width(); }
  void setWaveformLoopPenWidth(int width) { _waveformLoopPen.setWidth(width); }
  // The backgrounds are the skin's to draw; the painter only holds their colours.
  QColor backgroundBrushColor() const { return _backgroundBrush.color(); }
  void setBackgroundBrushColor(const QColor& color) { _backgroundBrush.setColor(color); }
  QColor anchorModeBackgroundBrushColor() const { return _anchorModeBackgroundBrush.color(); }
  void setAnchorModeBackgroundBrushColor(const QColor& color) { _anchorModeBackgroundBrush.setColor(color); }

  /// Draws the strip; firstFrame and lastFrame get the frames it covers, and stay untouched when
  /// no column is drawn.
  void paint(QPainter* painter, double secondsToDisplay, double zoom, bool anchorMode, bool playing, int* firstFrame,
             int* lastFrame);

private:
  struct Anchor {
    double position;  // a frame; the strip's edges may lie beyond the int range
    double x;
  };
  struct Column {
    QLineF line;
    bool loopPen;
  };
  struct ColumnMarker {
    WaveformMarker* marker;
    double fraction;  // its position as a fraction of the track
  };
  /// Where the columns are spread from, in ascending x.
  void _collectAnchors(Sampler* sampler, int framesPerPixel, bool anchorMode, bool playing);
  void _addMarker(WaveformMarker* marker, double trackLength);
  void _drawColumns(QPainter* painter);

  int32_t _trackPosition = -1;
  bool _anchorMode = false;
  bool _loop = false;
  QBrush _backgroundBrush{Qt::yellow};
  QBrush _anchorModeBackgroundBrush{Qt::red};
  QPen _waveformPen{Qt::cyan};
  QPen _waveformLoopPen{Qt::cyan};
  // Kept between paints so that a paint allocates nothing once the strip has its width.
  std::vector<Column> _columns;
  std::vector<Anchor> _anchors;
  std::vector<ColumnMarker> _markers;
  QVector<QLineF> _run;
};
