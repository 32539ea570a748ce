/*
 * Implements what a node does through its parent chain, such as finding inherited styles and its
 * document, and measures bounds. Styles take effect between applyStyle and revertStyle, which are
 * called in pairs, with the reverts in the opposite order to the applies. The transformedBounds
 * without a painter uses that pairing to rebuild the ancestors' state on a painter of its own,
 * then keeps the result in _cachedBounds.
 */
#include "app/svg/SvgNode.h"

#include <QImage>
#include <QPainter>
#include <QVector>

#include "app/svg/SvgTinyDocument.h"

namespace Velk {

QSvgNode::QSvgNode(QSvgNode* parent) : _parent(parent) {}

QSvgNode::~QSvgNode() = default;

QRectF QSvgNode::bounds(QPainter*, QSvgPaintState&) const {
  return QRectF(0, 0, 0, 0);
}

QRectF QSvgNode::transformedBounds(QPainter* painter, QSvgPaintState& state) const {
  applyStyle(painter, state);
  const QRectF rect = bounds(painter, state);
  revertStyle(painter, state);
  return rect;
}

QRectF QSvgNode::transformedBounds() const {
  if (_cachedBounds.width() > 0 && _cachedBounds.height() > 0)
    return _cachedBounds;
  QImage dummy(1, 1, QImage::Format_RGB32);
  QPainter painter(&dummy);
  QSvgPaintState state;
  // With no brush this pen counts as width 0 in strokeWidth, so an outline widens the box only
  // once some style sets a stroke.
  QPen pen(Qt::NoBrush, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  pen.setMiterLimit(4);
  painter.setPen(pen);

  // The ancestors' pens, fonts and other styles count, their transforms do not.
  QVector<const QSvgNode*> ancestors;
  // Prepending puts the root first, so that a nearer ancestor's style is applied later and wins.
  for (const QSvgNode* ancestor = _parent; ancestor; ancestor = ancestor->_parent)
    ancestors.prepend(ancestor);
  for (const QSvgNode* ancestor : qAsConst(ancestors))
    ancestor->applyStyle(&painter, state);
  // Has to come after the ancestors' styles and before the node's own: their transforms are
  // dropped, its own still counts.
  painter.setWorldTransform(QTransform());

  _cachedBounds = transformedBounds(&painter, state);
  // Reverted so that the painter ends with its saved states (a clip rectangle saves one) undone.
  for (auto ancestor = ancestors.crbegin(); ancestor != ancestors.crend(); ++ancestor)
    (*ancestor)->revertStyle(&painter, state);
  return _cachedBounds;
}

QSvgTinyDocument* QSvgNode::document() const {
  for (const QSvgNode* node = this; node; node = node->_parent)
    if (node->type() == DOC)
      return static_cast<QSvgTinyDocument*>(const_cast<QSvgNode*>(node));
  return nullptr;
}

void QSvgNode::applyStyle(QPainter* painter, QSvgPaintState& state) const {
  _styles.apply(painter, this, state);
}

void QSvgNode::revertStyle(QPainter* painter, QSvgPaintState& state) const {
  _styles.revert(painter, state);
}

void QSvgNode::appendStyleProperty(QSvgStyleProperty* property, const QString& id) {
  if (!property)
    return;
  const int type = property->type();
  // Types outside 0 to STYLE_TYPE_COUNT - 1 have no slot and are turned away before the style set
  // sees them.
  if (type < 0 || type >= STYLE_TYPE_COUNT) {
    qDebug("QSvgNode: Trying to append unknown property!");
    return;
  }
  // Held before the document is asked, so that a property nobody else holds is never dropped early.
  _styles.put(property);
  if ((type == SOLID_COLOR || type == GRADIENT) && !id.isEmpty())
    if (QSvgTinyDocument* doc = document())
      doc->addNamedStyle(id, static_cast<QSvgFillStyleProperty*>(property));
}

void QSvgNode::removeStyleProperty(int type) {
  _styles.clear(type);
}

QSvgStyleProperty* QSvgNode::styleProperty(int type) const {
  for (const QSvgNode* node = this; node; node = node->_parent)
    if (QSvgStyleProperty* property = node->_styles.slot(type))
      return property;
  return nullptr;
}

void QSvgNode::setVisible(bool visible) {
  // Works upwards by recursion and ends at the first ancestor that is already visible. Hiding a
  // node leaves its ancestors alone.
  if (visible && _parent && !_parent->isVisible())
    _parent->setVisible(true);
  _visible = visible;
}

qreal QSvgNode::strokeWidth(QPainter* painter) {
  const QPen pen = painter->pen();
  if (pen.style() == Qt::NoPen || pen.brush().style() == Qt::NoBrush || pen.isCosmetic())
    return 0;
  return pen.widthF();
}

bool QSvgNode::isSelfOrAncestor(const QSvgNode* node) const {
  for (const QSvgNode* current = this; current; current = current->_parent)
    if (current == node)
      return true;
  return false;
}

}  // namespace Velk
