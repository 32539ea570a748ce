#pragma once
// The static style properties of SVG nodes: fill, viewport fill, font, stroke, the two paint
// servers, transform, opacity, composition mode and the clip rectangle. The animated ones are in
// SvgAnimatedStyles.h. Setters store a value and raise its flag; apply changes only what is set.

#include <QFont>
#include <QPainter>
#include <QPen>
#include <QTransform>
#include <QVector>
#include <memory>

#include "app/svg/SvgFont.h"
#include "app/svg/SvgStyleProperty.h"

class QGradient;

namespace Velk {

class QSvgTinyDocument;

class QSvgFillStyle : public QSvgStyleProperty {
public:
  void apply(QPainter* painter, const QSvgNode* node, QSvgPaintState& state) override;
  void revert(QPainter* painter, QSvgPaintState& state) override;
  int type() const override { return FILL; }

  /// A plain brush; forgets the paint server.
  void setBrush(const QBrush& brush);
  /// Fills from a paint server, held for as long as this style holds it.
  void setFillStyle(QSvgFillStyleProperty* server);
  void setFillRule(Qt::FillRule rule);
  void setFillOpacity(qreal opacity);
  void setPaintServerId(const QString& id) { _paintServerId = id; }
  QString paintServerId() const { return _paintServerId; }
  void setPaintServerResolved(bool resolved) { _paintServerResolved = resolved; }
  bool isPaintServerResolved() const { return _paintServerResolved; }

  QBrush qbrush() const { return _fill; }
  QSvgFillStyleProperty* fillStyle() const { return _paintServer.get(); }
  bool isFillSet() const { return _fillSet; }

private:
  QBrush _fill;
  QBrush _oldFill;
  QSvgRef<QSvgFillStyleProperty> _paintServer;
  int _fillRule = Qt::WindingFill;
  int _oldFillRule = Qt::WindingFill;
  qreal _fillOpacity = 1.0;
  qreal _oldFillOpacity = 0;
  QString _paintServerId;
  bool _paintServerResolved = true;
  bool _fillRuleSet = false;
  bool _fillOpacitySet = false;
  bool _fillSet = false;
};

class QSvgViewportFillStyle : public QSvgStyleProperty {
public:
  explicit QSvgViewportFillStyle(const QBrush& brush) : _viewportFill(brush) {}
  void apply(QPainter* painter, const QSvgNode* node, QSvgPaintState& state) override;
  void revert(QPainter* painter, QSvgPaintState& state) override;
  int type() const override { return VIEWPORT_FILL; }
  QBrush qbrush() const { return _viewportFill; }

private:
  QBrush _viewportFill;
  QBrush _oldFill;
};

class QSvgFontStyle : public QSvgStyleProperty {
public:
  /// SVG weights beside 100 to 900.
  enum { BOLDER = 1, LIGHTER = -1 };

  QSvgFontStyle(QSvgFont* svgFont, QSvgTinyDocument* document);
  void apply(QPainter* painter, const QSvgNode* node, QSvgPaintState& state) override;
  void revert(QPainter* painter, QSvgPaintState& state) override;
  int type() const override { return FONT; }

  /// The family; svgFont is the SVG font of that family, or null for a system font.
  void setFamily(const QString& family, QSvgFont* svgFont = nullptr);
  void setSize(qreal pointSize);
  void setStyle(QFont::Style style);
  void setVariant(QFont::Capitalization variant);
  void setWeight(int weight);
  void setTextAnchor(Qt::Alignment anchor);

  QSvgFont* svgFont() const { return _svgFont.get(); }
  QSvgTinyDocument* document() const { return _document; }
  QFont qfont() const { return _font; }
  qreal pointSize() const { return _pointSize; }
  int weight() const { return _weight; }
  int textAnchor() const { return _textAnchor; }

  /// The QFont weight of an SVG weight (100 to 900).
  static int qtWeight(int svgWeight);

private:
  QSvgRef<QSvgFont> _svgFont;
  QSvgTinyDocument* _document;
  QFont _font;
  qreal _pointSize = 0;  // kept apart from the QFont, which refuses sizes of 0 and less
  int _weight = 400;
  int _textAnchor = Qt::AlignLeft;

  QSvgFont* _oldSvgFont = nullptr;
  QFont _oldFont;
  int _oldTextAnchor = Qt::AlignLeft;
  int _oldWeight = 400;
  bool _oldSizeNotPositive = false;

  bool _familySet = false;
  bool _sizeSet = false;
  bool _styleSet = false;
  bool _variantSet = false;
  bool _weightSet = false;
  bool _textAnchorSet = false;
};

class QSvgStrokeStyle : public QSvgStyleProperty {
public:
  QSvgStrokeStyle();
  void apply(QPainter* painter, const QSvgNode* node, QSvgPaintState& state) override;
  void revert(QPainter* painter, QSvgPaintState& state) override;
  int type() const override { return STROKE; }

  /// A plain brush for the outline; forgets the paint server.
  void setStroke(const QBrush& brush);
  /// Strokes from a paint server, held for as long as this style holds it.
  void setStyle(QSvgFillStyleProperty* server);
  void setWidth(qreal width);
  /// Dash lengths in user units; stored in units of the width when a width other than 0 or 1 is set.
  void setDashArray(const QVector<qreal>& dashes);
  /// stroke-dasharray none: a solid line.
  void setDashArrayNone();
  void setDashOffset(qreal offset);
  void setLineCap(Qt::PenCapStyle cap);
  void setLineJoin(Qt::PenJoinStyle join);
  void setMiterLimit(qreal limit);
  void setOpacity(qreal opacity);
  void setVectorEffect(bool nonScalingStroke);
  void setPaintServerId(const QString& id) { _paintServerId = id; }
  QString paintServerId() const { return _paintServerId; }
  void setPaintServerResolved(bool resolved) { _paintServerResolved = resolved; }
  bool isPaintServerResolved() const { return _paintServerResolved; }

  QPen qpen() const { return _stroke; }
  QSvgFillStyleProperty* style() const { return _paintServer.get(); }
  qreal dashOffset() const { return _dashOffset; }
  bool isStrokeSet() const { return _strokeSet; }

private:
  QPen _stroke;
  QPen _oldStroke;
  qreal _strokeOpacity = 1.0;
  qreal _oldStrokeOpacity = 0;
  qreal _dashOffset = 0;
  qreal _oldDashOffset = 0;
  QSvgRef<QSvgFillStyleProperty> _paintServer;
  QString _paintServerId;
  bool _paintServerResolved = true;
  bool _vectorEffect = false;
  bool _oldVectorEffect = false;

  bool _strokeSet = false;
  bool _dashArraySet = false;
  bool _dashOffsetSet = false;
  bool _lineCapSet = false;
  bool _lineJoinSet = false;
  bool _miterLimitSet = false;
  bool _opacitySet = false;
  bool _widthSet = false;
  bool _vectorEffectSet = false;
};

class QSvgSolidColorStyle : public QSvgFillStyleProperty {
public:
  explicit QSvgSolidColorStyle(const QColor& color) : _color(color) {}
  int type() const override { return SOLID_COLOR; }
  QBrush brush(QPainter*, QSvgPaintState&) override { return QBrush(_color); }
  QColor qcolor() const { return _color; }

private:
  QColor _color;
};

class QSvgGradientStyle : public QSvgFillStyleProperty {
public:
  /// Takes the gradient (linear or radial) over.
  explicit QSvgGradientStyle(QGradient* gradient);
  ~QSvgGradientStyle() override;
  int type() const override { return GRADIENT; }
  QBrush brush(QPainter* painter, QSvgPaintState& state) override;

  void setMatrix(const QTransform& matrix) { _matrix = matrix; }
  QTransform qmatrix() const { return _matrix; }
  QGradient* qgradient() const { return _gradient.get(); }
  /// Takes its stops from the gradient of that id (with or without "#") in the document.
  void setStopLink(const QString& link, QSvgTinyDocument* document);
  QString stopLink() const { return _stopLink; }
  void setGradientStopsSet(bool set) { _stopsSet = set; }
  bool gradientStopsSet() const { return _stopsSet; }

private:
  void _resolveStops();

  std::unique_ptr<QGradient> _gradient;
  QTransform _matrix;
  QSvgTinyDocument* _document = nullptr;
  QString _stopLink;
  bool _stopsSet = false;
};

class QSvgTransformStyle : public QSvgStyleProperty {
public:
  explicit QSvgTransformStyle(const QTransform& transform) : _transform(transform) {}
  void apply(QPainter* painter, const QSvgNode* node, QSvgPaintState& state) override;
  void revert(QPainter* painter, QSvgPaintState& state) override;
  int type() const override { return TRANSFORM; }
  QTransform qtransform() const { return _transform; }
  void setTransform(const QTransform& transform) { _transform = transform; }

private:
  QTransform _transform;
  QTransform _oldWorldTransform;
};

class QSvgOpacityStyle : public QSvgStyleProperty {
public:
  explicit QSvgOpacityStyle(qreal opacity) : _opacity(opacity) {}
  void apply(QPainter* painter, const QSvgNode* node, QSvgPaintState& state) override;
  void revert(QPainter* painter, QSvgPaintState& state) override;
  int type() const override { return OPACITY; }
  qreal opacity() const { return _opacity; }
  void setOpacity(qreal opacity) { _opacity = opacity; }

private:
  qreal _opacity;
  qreal _oldOpacity = 0;
};

class QSvgCompOpStyle : public QSvgStyleProperty {
public:
  explicit QSvgCompOpStyle(QPainter::CompositionMode mode) : _mode(mode) {}
  void apply(QPainter* painter, const QSvgNode* node, QSvgPaintState& state) override;
  void revert(QPainter* painter, QSvgPaintState& state) override;
  int type() const override { return COMP_OP; }
  QPainter::CompositionMode compOp() const { return _mode; }

private:
  QPainter::CompositionMode _mode;
  QPainter::CompositionMode _oldMode = QPainter::CompositionMode_SourceOver;
};

/// Clips a node and its descendants to a rectangle given in the pixels of the document's size,
/// taken in the user space of the node's parent. It replaces any clip in force.
class QSvgClipRectStyle : public QSvgStyleProperty {
public:
  void apply(QPainter* painter, const QSvgNode* node, QSvgPaintState& state) override;
  void revert(QPainter* painter, QSvgPaintState& state) override;
  int type() const override { return CLIP_RECT; }
  void setRect(const QRectF& rect);
  QRectF rect() const { return _rect; }
  QRectF previousRect() const { return _previousRect; }

  /// The clip of a rectangle in size units, in view box units (clamped; NaN counts as 0). A
  /// direction in which the size is 0 is not scaled.
  static QRect clipInViewBox(const QRectF& rect, const QSizeF& size, const QRectF& viewBox);

private:
  QRectF _previousRect;
  QRectF _rect;
};

}  // namespace Velk
