#pragma once
// The skin's bar meter ("ScalableSVGMeter"): a picture of the empty meter and one of the fully
// lit meter, both SvgItems, rendered once into pixmaps at the meter's size in device pixels with an
// optional grid of lines over them. Every paint shows the lit picture over the part of the bar that
// `value` (0 to 1) covers and the empty one over the rest. A meter at least as wide as high runs
// horizontally and lights from the left, a taller one vertically from the bottom; `inverted` turns
// the direction round.
//
// Value changes never render the pictures again and repaint only when the lit length changes by a
// device pixel: the mixer updates its meters every frame.
//
// Threads: GUI thread (the panel's QQuickWidget paints there).

#include <QtQml/qqml.h>
#include <QColor>
#include <QImage>
#include <QPen>
#include <QPointer>
#include <QQuickPaintedItem>

class DeclarativeSvgItem;

class ScalableSVGMeter : public QQuickPaintedItem {
  Q_OBJECT
  Q_PROPERTY(bool inverted READ inverted WRITE setInverted)
  Q_PROPERTY(DeclarativeSvgItem* backGroundSVG READ backGroundSVG WRITE setBackGroundSVG)
  Q_PROPERTY(DeclarativeSvgItem* meterSVG READ meterSVG WRITE setMeterSVG)
  Q_PROPERTY(qreal gridsize READ gridsize WRITE setGridsize NOTIFY gridSizeChanged)
  Q_PROPERTY(qreal griddist READ griddist WRITE setGriddist NOTIFY gridDistChanged)
  Q_PROPERTY(QColor gridcolor READ gridcolor WRITE setGridcolor NOTIFY gridColorChanged)
  Q_PROPERTY(float value READ value WRITE setValue)
  Q_PROPERTY(QColor minColor READ minColor WRITE setMinColor NOTIFY meterColorChanged)
  Q_PROPERTY(QColor mediumColor READ mediumColor WRITE setMediumColor NOTIFY meterColorChanged)
  Q_PROPERTY(QColor maxColor READ maxColor WRITE setMaxColor NOTIFY meterColorChanged)

public:
  explicit ScalableSVGMeter(QQuickItem* parent = nullptr);

  bool inverted() const { return _inverted; }
  void setInverted(bool inverted);
  DeclarativeSvgItem* backGroundSVG() const { return _backGroundSVG; }
  void setBackGroundSVG(DeclarativeSvgItem* item);
  DeclarativeSvgItem* meterSVG() const { return _meterSVG; }
  void setMeterSVG(DeclarativeSvgItem* item);
  /// The grid line width in device pixels, a whole number.
  qreal gridsize() const { return _gridPen.width(); }
  void setGridsize(qreal size);
  /// The gap between grid lines in device pixels.
  qreal griddist() const { return _griddist; }
  void setGriddist(qreal distance);
  QColor gridcolor() const { return _gridPen.color(); }
  void setGridcolor(const QColor& color);
  float value() const { return _value; }
  /// Repaints only when the lit length changes by at least one device pixel.
  void setValue(float value);
  // Colours for the skin only: the meter draws its SVG pictures.
  QColor minColor() const { return _minColor; }
  void setMinColor(const QColor& color);
  QColor mediumColor() const { return _mediumColor; }
  void setMediumColor(const QColor& color);
  QColor maxColor() const { return _maxColor; }
  void setMaxColor(const QColor& color);

  /// Whether the bar runs horizontally, as of the last rendering of the pictures.
  bool horizontal() const { return _horizontal; }
  /// How often the pictures were rendered; value changes never add to it.
  int renderCount() const { return _renderCount; }

  void paint(QPainter* painter) override;

signals:
  void parentSizeChanged();
  void gridSizeChanged();
  void gridDistChanged();
  void gridColorChanged();
  void meterColorChanged();

public slots:
  /// The pictures are rendered again at the next paint.
  void backgroundChanged();

protected:
  void geometryChanged(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
  void _setSvg(QPointer<DeclarativeSvgItem>& slot, DeclarativeSvgItem* item);
  void _setColor(QColor& slot, const QColor& color);
  /// The device pixels a fraction of the bar covers; fractions outside 0 to 1 count as their bound.
  static int _length(double fraction, double barLength);
  /// The pictures and the grid at W x H device pixels.
  void _render(int width, int height);
  QImage _renderGrid(int width, int height) const;
  static QImage _renderPicture(DeclarativeSvgItem* item, const QImage& grid);

  bool _inverted = false;
  bool _dirty = true;
  // Images rather than pixmaps: the painted item draws into an image, on whichever thread its
  // window renders.
  QImage _backgroundImage;  // the empty meter with the grid over it
  QImage _meterImage;       // the lit meter with the grid over it
  QImage _gridImage;
  double _lastScale = 1.0;
  // The skin owns the items and may destroy them (a Loader, a skin reload): a destroyed item
  // leaves its picture empty.
  QPointer<DeclarativeSvgItem> _backGroundSVG;
  QPointer<DeclarativeSvgItem> _meterSVG;
  bool _horizontal = true;
  double _griddist = 1.0;
  QPen _gridPen{Qt::black, 1};
  float _value = 0.5f;
  int _level = 0;
  double _deviceWidth = 0.0;
  double _deviceHeight = 0.0;
  QColor _minColor{Qt::green};
  QColor _mediumColor{Qt::yellow};
  QColor _maxColor{Qt::red};
  int _renderCount = 0;
};

QML_DECLARE_TYPE(ScalableSVGMeter)
