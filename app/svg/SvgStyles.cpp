/*
 * Puts SVG style properties onto a QPainter and the paint state, and takes them off again. Fill,
 * font and stroke setters record a value with a flag that it was given; apply saves the old
 * values, then writes only the flagged parts, so the rest stays inherited. Revert must follow its
 * apply on the same painter. Fill and stroke may take their brush from a paint server, such as the
 * gradient, which settles its stops when a brush is asked for.
 */
#include "app/svg/SvgStyles.h"

#include <QGradient>
#include <cmath>

#include "app/svg/SvgNode.h"
#include "app/svg/SvgNumbers.h"
#include "app/svg/SvgTinyDocument.h"

namespace Velk {

// ---- fill

void QSvgFillStyle::setBrush(const QBrush& brush) {
  _fill = brush;
  // Apply prefers a paint server to the plain brush, so a leftover one would hide this brush.
  _paintServer = nullptr;
  _fillSet = true;
}

void QSvgFillStyle::setFillStyle(QSvgFillStyleProperty* server) {
  _paintServer = server;
  _fillSet = true;
}

void QSvgFillStyle::setFillRule(Qt::FillRule rule) {
  _fillRule = rule;
  _fillRuleSet = true;
}

void QSvgFillStyle::setFillOpacity(qreal opacity) {
  _fillOpacity = opacity;
  _fillOpacitySet = true;
}

void QSvgFillStyle::apply(QPainter* painter, const QSvgNode*, QSvgPaintState& state) {
  _oldFill = painter->brush();
  _oldFillRule = state.fillRule;
  _oldFillOpacity = state.fillOpacity;
  if (_fillRuleSet)
    state.fillRule = _fillRule;
  if (_fillSet)
    painter->setBrush(_paintServer ? _paintServer->brush(painter, state) : _fill);
  if (_fillOpacitySet)
    state.fillOpacity = _fillOpacity;
}

void QSvgFillStyle::revert(QPainter* painter, QSvgPaintState& state) {
  if (_fillOpacitySet)
    state.fillOpacity = _oldFillOpacity;
  if (_fillSet)
    painter->setBrush(_oldFill);
  if (_fillRuleSet)
    state.fillRule = _oldFillRule;
}

// ---- viewport fill

void QSvgViewportFillStyle::apply(QPainter* painter, const QSvgNode*, QSvgPaintState&) {
  _oldFill = painter->brush();
  painter->setBrush(_viewportFill);
}

void QSvgViewportFillStyle::revert(QPainter* painter, QSvgPaintState&) {
  painter->setBrush(_oldFill);
}

// ---- font

QSvgFontStyle::QSvgFontStyle(QSvgFont* svgFont, QSvgTinyDocument* document) : _svgFont(svgFont), _document(document) {}

void QSvgFontStyle::setFamily(const QString& family, QSvgFont* svgFont) {
  _font.setFamily(family);
  // Null is kept as well: apply then replaces an inherited SVG font with none.
  _svgFont = svgFont;
  _familySet = true;
}

void QSvgFontStyle::setSize(qreal pointSize) {
  _pointSize = pointSize;
  // QFont refuses sizes that are not positive, so 0 or NaN stays in _pointSize alone, for apply to
  // notice; 2e6 is capped to 1e6.
  if (pointSize > 0 && std::isfinite(pointSize))
    _font.setPointSizeF(qMin(pointSize, 1e6));
  _sizeSet = true;
}

void QSvgFontStyle::setStyle(QFont::Style style) {
  _font.setStyle(style);
  _styleSet = true;
}

void QSvgFontStyle::setVariant(QFont::Capitalization variant) {
  _font.setCapitalization(variant);
  _variantSet = true;
}

void QSvgFontStyle::setWeight(int weight) {
  // BOLDER and LIGHTER are stored as they come, since their result depends on the weight inherited
  // at apply time.
  _weight = weight;
  _weightSet = true;
}

void QSvgFontStyle::setTextAnchor(Qt::Alignment anchor) {
  _textAnchor = static_cast<int>(anchor);
  _textAnchorSet = true;
}

// Folds the SVG weights onto five QFont weights, two by two up to 800; a number outside the list,
// such as 450, counts as normal.
int QSvgFontStyle::qtWeight(int svgWeight) {
  switch (svgWeight) {
    case 100:
    case 200:
      return QFont::Light;
    case 300:
    case 400:
      return QFont::Normal;
    case 500:
    case 600:
      return QFont::DemiBold;
    case 700:
    case 800:
      return QFont::Bold;
    case 900:
      return QFont::Black;
    default:
      return QFont::Normal;
  }
}

void QSvgFontStyle::apply(QPainter* painter, const QSvgNode*, QSvgPaintState& state) {
  _oldFont = painter->font();
  _oldSvgFont = state.svgFont;
  _oldTextAnchor = state.textAnchor;
  _oldWeight = state.fontWeight;
  _oldSizeNotPositive = state.fontSizeNotPositive;

  if (_textAnchorSet)
    state.textAnchor = _textAnchor;
  QFont font = painter->font();
  if (_familySet) {
    state.svgFont = _svgFont.get();
    font.setFamily(_font.family());
  }
  if (_sizeSet) {
    // Written as a negation so that NaN, which fails the > test, counts as not positive; the
    // painter's font size is then left alone and only the flag tells.
    state.fontSizeNotPositive = !(_pointSize > 0 && std::isfinite(_pointSize));
    if (!state.fontSizeNotPositive)
      font.setPointSizeF(_font.pointSizeF());
  }
  if (_styleSet)
    font.setStyle(_font.style());
  if (_variantSet)
    font.setCapitalization(_font.capitalization());
  if (_weightSet) {
    // Relative weights move one step of 100 from the inherited weight and stop at the ends: 400
    // made bolder is 500, which maps to DemiBold, while 900 stays 900.
    if (_weight == BOLDER)
      state.fontWeight = qMin(state.fontWeight + 100, 900);
    else if (_weight == LIGHTER)
      state.fontWeight = qMax(state.fontWeight - 100, 100);
    else
      state.fontWeight = _weight;
    font.setWeight(qtWeight(state.fontWeight));
  }
  painter->setFont(font);
}

void QSvgFontStyle::revert(QPainter* painter, QSvgPaintState& state) {
  painter->setFont(_oldFont);
  state.svgFont = _oldSvgFont;
  state.textAnchor = _oldTextAnchor;
  state.fontWeight = _oldWeight;
  state.fontSizeNotPositive = _oldSizeNotPositive;
}

// ---- stroke

QSvgStrokeStyle::QSvgStrokeStyle() = default;

void QSvgStrokeStyle::setStroke(const QBrush& brush) {
  _stroke.setBrush(brush);
  _paintServer = nullptr;
  _strokeSet = true;
}

void QSvgStrokeStyle::setStyle(QSvgFillStyleProperty* server) {
  _paintServer = server;
  _strokeSet = true;
}

void QSvgStrokeStyle::setWidth(qreal width) {
  _stroke.setWidthF(width);
  _widthSet = true;
}

// QPen counts dashes in pen widths, SVG in user units: with width 2, dashes 4 and 2 are stored as
// 2 and 1. The width must therefore be set before the dashes. If none was set, they are stored as
// given and apply converts them by the inherited width.
void QSvgStrokeStyle::setDashArray(const QVector<qreal>& dashes) {
  const qreal width = _stroke.widthF();
  if (_widthSet && width != 0 && width != 1) {
    QVector<qreal> scaled = dashes;
    for (qreal& dash : scaled)
      dash /= width;
    _stroke.setDashPattern(scaled);
  } else {
    _stroke.setDashPattern(dashes);
  }
  _dashArraySet = true;
}

void QSvgStrokeStyle::setDashArrayNone() {
  // The solid style is how apply tells "none" from a pattern, and so removes inherited dashes.
  _stroke.setStyle(Qt::SolidLine);
  _dashArraySet = true;
}

void QSvgStrokeStyle::setDashOffset(qreal offset) {
  _dashOffset = offset;
  _dashOffsetSet = true;
}

void QSvgStrokeStyle::setLineCap(Qt::PenCapStyle cap) {
  _stroke.setCapStyle(cap);
  _lineCapSet = true;
}

void QSvgStrokeStyle::setLineJoin(Qt::PenJoinStyle join) {
  _stroke.setJoinStyle(join);
  _lineJoinSet = true;
}

void QSvgStrokeStyle::setMiterLimit(qreal limit) {
  _stroke.setMiterLimit(limit);
  _miterLimitSet = true;
}

void QSvgStrokeStyle::setOpacity(qreal opacity) {
  _strokeOpacity = opacity;
  _opacitySet = true;
}

void QSvgStrokeStyle::setVectorEffect(bool nonScalingStroke) {
  _vectorEffect = nonScalingStroke;
  _vectorEffectSet = true;
}

namespace {

QVector<qreal> scaledDashes(QVector<qreal> dashes, qreal factor) {
  for (qreal& dash : dashes)
    dash *= factor;
  return dashes;
}

}  // namespace

void QSvgStrokeStyle::apply(QPainter* painter, const QSvgNode*, QSvgPaintState& state) {
  _oldStroke = painter->pen();
  _oldStrokeOpacity = state.strokeOpacity;
  _oldDashOffset = state.strokeDashOffset;
  _oldVectorEffect = state.vectorEffect;

  QPen pen = painter->pen();
  // Width 0 is a hairline in Qt and counts as 1 here, which also keeps the divisions below from
  // dividing by zero.
  const qreal oldWidth = pen.widthF() == 0 ? 1 : pen.widthF();
  const qreal newWidth = _stroke.widthF() == 0 ? 1 : _stroke.widthF();
  const qreal scale = oldWidth / newWidth;

  if (_opacitySet)
    state.strokeOpacity = _strokeOpacity;
  if (_vectorEffectSet)
    state.vectorEffect = _vectorEffect;
  if (_strokeSet)
    pen.setBrush(_paintServer ? _paintServer->brush(painter, state) : _stroke.brush());
  if (_widthSet)
    pen.setWidthF(_stroke.widthF());

  bool writeDashOffset = false;
  if (_dashOffsetSet) {
    // Kept in user units, and recorded even if this pen is solid, so a child that sets dashes
    // picks it up.
    state.strokeDashOffset = _dashOffset;
    writeDashOffset = true;
  }
  if (_dashArraySet) {
    if (_stroke.style() == Qt::SolidLine) {
      pen.setStyle(Qt::SolidLine);
    } else if (_widthSet || oldWidth == 1) {
      pen.setDashPattern(_stroke.dashPattern());
      writeDashOffset = true;
    } else {
      // This style has no width of its own: an inherited width of 4 turns dashes 8 and 4 into 2
      // and 1.
      pen.setDashPattern(scaledDashes(_stroke.dashPattern(), 1 / oldWidth));
      writeDashOffset = true;
    }
  } else if (_widthSet && pen.style() != Qt::SolidLine && scale != 1) {
    // Inherited dashes are in old pen widths: going from width 2 to 4, a pattern of 3 and 1
    // becomes 1.5 and 0.5, so the dashes keep their lengths of 6 and 2 units.
    pen.setDashPattern(scaledDashes(pen.dashPattern(), scale));
    writeDashOffset = true;
  }
  if (_lineCapSet)
    pen.setCapStyle(_stroke.capStyle());
  if (_lineJoinSet)
    pen.setJoinStyle(_stroke.joinStyle());
  if (_miterLimitSet)
    pen.setMiterLimit(_stroke.miterLimit());

  // A solid pen never gets an offset: setting one would turn it into a custom dash line.
  if (writeDashOffset && pen.style() != Qt::SolidLine) {
    const qreal width = pen.widthF() == 0 ? 1 : pen.widthF();
    // The offset too is counted in pen widths: 6 at width 3 becomes 2.
    pen.setDashOffset(state.strokeDashOffset / width);
  }
  pen.setCosmetic(state.vectorEffect);
  painter->setPen(pen);
}

void QSvgStrokeStyle::revert(QPainter* painter, QSvgPaintState& state) {
  painter->setPen(_oldStroke);
  state.strokeOpacity = _oldStrokeOpacity;
  state.strokeDashOffset = _oldDashOffset;
  state.vectorEffect = _oldVectorEffect;
}

// ---- gradient

QSvgGradientStyle::QSvgGradientStyle(QGradient* gradient) : _gradient(gradient) {}

QSvgGradientStyle::~QSvgGradientStyle() = default;

void QSvgGradientStyle::setStopLink(const QString& link, QSvgTinyDocument* document) {
  _stopLink = link;
  _document = document;
}

// Copies the stops of the linked gradient after that one has followed its own link, so a chain
// passes them on from its far end. The link is tried once: a missing name warns, a style of
// another type is passed over silently, and neither is retried.
void QSvgGradientStyle::_resolveStops() {
  if (_stopLink.isEmpty() || !_document)
    return;
  // Cleared before following it, so that gradients linking each other in a ring stop.
  const QString link = std::exchange(_stopLink, QString());
  const QString id = link.startsWith(QLatin1Char('#')) ? link.mid(1) : link;
  QSvgFillStyleProperty* found = _document->namedStyle(id);
  if (!found) {
    qWarning("Could not resolve property : %s", qPrintable(link));
    return;
  }
  if (found->type() != GRADIENT)
    return;
  auto* source = static_cast<QSvgGradientStyle*>(found);
  // In a ring of two, the inner call back to this gradient finds its link empty and returns, which
  // ends the recursion.
  source->_resolveStops();
  _gradient->setStops(source->_gradient->stops());
  // A gradient without stops reports Qt's default black and white, so the copied flag, not the
  // copied stops, tells whether there were real ones.
  _stopsSet = source->_stopsSet;
}

QBrush QSvgGradientStyle::brush(QPainter*, QSvgPaintState&) {
  _resolveStops();
  if (!_stopsSet) {
    // Without stops Qt would paint its default black to white; a single transparent stop leaves
    // nothing visible.
    _gradient->setStops({{0.0, QColor(0, 0, 0, 0)}});
    _stopsSet = true;
  }
  QBrush result(*_gradient);
  if (!_matrix.isIdentity())
    result.setTransform(_matrix);
  return result;
}

// ---- transform, opacity, composition mode

void QSvgTransformStyle::apply(QPainter* painter, const QSvgNode*, QSvgPaintState&) {
  _oldWorldTransform = painter->worldTransform();
  // Passing true multiplies onto the current matrix, so nested transforms combine; revert passes
  // false to write the saved matrix back whole.
  painter->setWorldTransform(_transform, true);
}

void QSvgTransformStyle::revert(QPainter* painter, QSvgPaintState&) {
  painter->setWorldTransform(_oldWorldTransform, false);
}

void QSvgOpacityStyle::apply(QPainter* painter, const QSvgNode*, QSvgPaintState&) {
  _oldOpacity = painter->opacity();
  // Multiplied so that nesting fades further: 0.5 inside 0.5 gives 0.25.
  painter->setOpacity(_oldOpacity * _opacity);
}

void QSvgOpacityStyle::revert(QPainter* painter, QSvgPaintState&) {
  painter->setOpacity(_oldOpacity);
}

void QSvgCompOpStyle::apply(QPainter* painter, const QSvgNode*, QSvgPaintState&) {
  _oldMode = painter->compositionMode();
  painter->setCompositionMode(_mode);
}

void QSvgCompOpStyle::revert(QPainter* painter, QSvgPaintState&) {
  painter->setCompositionMode(_oldMode);
}

// ---- clip rectangle

void QSvgClipRectStyle::setRect(const QRectF& rect) {
  _previousRect = _rect;
  _rect = rect;
}

// Scales from the document's size to view box units: at width 200 and view box width 100, an x of
// 50 becomes 25. A size that is not positive leaves the values unscaled.
QRect QSvgClipRectStyle::clipInViewBox(const QRectF& rect, const QSizeF& size, const QRectF& viewBox) {
  // Divided first and multiplied second, each coordinate on its own.
  auto horizontal = [&](qreal value) { return size.width() > 0 ? value / size.width() * viewBox.width() : value; };
  auto vertical = [&](qreal value) { return size.height() > 0 ? value / size.height() * viewBox.height() : value; };
  return QRect(svgClampedInt(horizontal(rect.x())), svgClampedInt(vertical(rect.y())),
               svgClampedInt(horizontal(rect.width())), svgClampedInt(vertical(rect.height())));
}

void QSvgClipRectStyle::apply(QPainter* painter, const QSvgNode* node, QSvgPaintState&) {
  // Pairs with the restore in revert, so an apply needs exactly one revert, properly nested with
  // other saves on this painter.
  painter->save();
  // A default QSizeF is -1 by -1, so without a document the rectangle passes through unscaled.
  QSizeF size;
  QRectF viewBox(QPointF(0, 0), QSizeF(1, 1));
  if (QSvgTinyDocument* document = node ? node->document() : nullptr) {
    viewBox = document->viewBox();
    size = document->size();
  }
  painter->setClipRect(clipInViewBox(_rect, size, viewBox), Qt::ReplaceClip);
}

void QSvgClipRectStyle::revert(QPainter* painter, QSvgPaintState&) {
  painter->restore();
}

}  // namespace Velk
