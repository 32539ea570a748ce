#pragma once
// The base of the waveform painters: one layer of a waveform widget (the waveform, the beat grid,
// the markers, the now line, an overlay) drawn from a deck's waveform model onto a canvas of device
// pixels. The widget owns its painters, sizes them and hands them the model and its margins; each
// painter reads the model anew on every paint and keeps only its settings between paints.
//
// The skin owns the model and may destroy it (a Loader, a skin reload): the painter then finds no
// model and draws nothing.
//
// Threads: GUI thread (the panel's QQuickWidget paints there).

#include <QBrush>
#include <QColor>
#include <QPen>
#include <QPointer>
#include <QRect>
#include <QSize>

#include "app/panel/Sampler.h"

class QPainter;

class Painter {
public:
  /// A canvas of size at (0, 0), with the margins at the top and the bottom.
  Painter(Sampler* sampler, QSize size, float topOffset, float bottomOffset);
  virtual ~Painter() = default;
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;

  void setSampler(Sampler* sampler) { _sampler = sampler; }
  Sampler* sampler() const { return _sampler; }
  /// Keeps the canvas's top left corner.
  void setSize(QSize size);
  const QRect& canvas() const { return _canvas; }
  /// A new margin takes effect at once; the value in effect changes nothing.
  void setTopOffset(float offset);
  void setBottomOffset(float offset);
  float topOffset() const { return _topOffset; }
  float bottomOffset() const { return _bottomOffset; }
  float effectiveTopOffset() const { return _effectiveTopOffset; }
  float effectiveBottomOffset() const { return _effectiveBottomOffset; }
  /// The margins in effect are the set ones times factor (the overview scales them to its height).
  void scaleOffsets(float factor);
  void setBorderWidth(int width);
  int borderWidth() const { return _borderWidth; }
  void setInverse(bool inverse) { _inverse = inverse; }
  bool inverse() const { return _inverse; }

  QColor penColor() const { return _pen.color(); }
  void setPenColor(const QColor& color) { _pen.setColor(color); }
  int penWidth() const { return _pen.width(); }
  void setPenWidth(int width) { _pen.setWidth(width); }

protected:
  /// The model, when it still exists and holds a waveform of a track with a length; null otherwise.
  Sampler* _drawnSampler() const;
  /// Draws the line between the points with their coordinates truncated toward zero.
  static void _drawLine(QPainter* painter, float x1, float y1, float x2, float y2);
  static void _fillRect(QPainter* painter, const QBrush& brush, const QRect& rect);
  /// Sets the pen only when the painter's differs: pen changes cost more than the lines.
  static void _applyPen(QPainter* painter, const QPen& pen);
  /// value times scale, relative to the model's loudest peak when normalise is set and it has one.
  float _scaledAmplitude(float scale, float value, bool normalise) const;
  const QPen& _basePen() const { return _pen; }

private:
  QPointer<Sampler> _sampler;
  int _borderWidth = 2;
  float _topOffset;
  float _effectiveTopOffset;
  float _bottomOffset;
  float _effectiveBottomOffset;
  QRect _canvas;
  QPen _pen{Qt::magenta};
  bool _inverse = false;
};
