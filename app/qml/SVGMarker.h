#pragma once
// The skin's "SVGMarker": turns an SvgItem into a marker graphic that the waveform painters draw
// at any horizontal position and stretch to any height, as a fixed top cap, a middle band tiled
// downwards and a fixed bottom cap. The graphic is rendered into a pixmap only when the item or the
// margins change, so every draw is three pixmap blits.
//
// Threads: GUI thread.

#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QSize>

class DeclarativeSvgItem;
class QPainter;

class SVGMarker : public QObject {
  Q_OBJECT
  Q_PROPERTY(double topMargin READ topMargin WRITE setTopMargin)
  Q_PROPERTY(double bottomMargin READ bottomMargin WRITE setBottomMargin)
  Q_PROPERTY(DeclarativeSvgItem* svg READ svg WRITE setSvg)

public:
  explicit SVGMarker(QObject* parent = nullptr);

  double topMargin() const { return _topMargin; }
  /// Height of the top cap in pixels (NaN and less than 0 give none); renders again at the next
  /// draw, repaints nothing by itself.
  void setTopMargin(double margin);
  double bottomMargin() const { return _bottomMargin; }
  void setBottomMargin(double margin);
  DeclarativeSvgItem* svg() const { return _svg; }
  /// Follows the item's changes from now on; null is ignored.
  void setSvg(DeclarativeSvgItem* svg);

  /// Draws the marker centred on x from y = 0 to y = height; nothing without a rendered graphic.
  void draw(QPainter* painter, double x, float height);
  /// The caps in marker coordinates, for the painters.
  QRectF topCapRect() const { return QRectF(0, 0, _pixmapWidth, _topMargin); }
  QRectF bottomCapRect() const { return QRectF(0, _drawHeight - _bottomMargin, _pixmapWidth, _bottomMargin); }
  /// The graphic must be rendered before the next draw.
  bool needsRender() const { return _needsRender; }

signals:
  /// The graphic changed: the widgets showing the marker repaint.
  void dirty();

public slots:
  void svgItemChanged();

private:
  /// Renders the graphic at its document's size, cut to the device's size; leaves needsRender set
  /// while the item has no document of a drawable size.
  void _render(const QSize& deviceSize);

  double _topMargin = 0.0;
  double _bottomMargin = 0.0;
  bool _needsRender = false;
  double _pixmapWidth = 0.0;
  double _drawHeight = 0.0;
  QPixmap _pixmap;
  QPixmap _middlePixmap;
  QSize _cutTo;  // the device size the graphic was cut to; invalid while it is whole
  // The skin owns the item and may destroy it (a Loader, a skin reload): a destroyed item draws
  // nothing.
  QPointer<DeclarativeSvgItem> _svg;
};
