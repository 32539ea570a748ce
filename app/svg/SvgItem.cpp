/*
 * Draws a shared SVG document with changes that belong to one item. The setters fetch an element's
 * override through styleOverride, change it and record it with addStyleOverride; nothing reaches
 * the document until render. There _applyStyleOverrides swaps the recorded properties into the
 * elements and _revertStyleOverrides puts the former ones back, with _savedStyles carrying them
 * from one to the other. The two must stay paired around the drawing, since the elements are
 * shared. They are keyed by raw pointer, so they must outlive their entries here.
 */
#include "app/svg/SvgItem.h"

#include <QLinearGradient>
#include <QPainter>

#include "app/svg/SvgStyles.h"

namespace Velk {

SvgItem::SvgItem(QSharedPointer<QSvgTinyDocument> document) : _document(std::move(document)) {}

SvgItem::~SvgItem() = default;

// A fresh property is held by nobody until addStyleOverride puts it into a QSvgRef, and without a
// recorded override each call makes another one.
QSvgStyleProperty* SvgItem::styleOverride(QSvgNode* element, int type) const {
  if (!element)
    return nullptr;
  for (const QSvgRef<QSvgStyleProperty>& property : _overrides.value(element))
    if (property->type() == type)
      return property.get();

  switch (type) {
    case FILL:
      return new QSvgFillStyle;
    case VIEWPORT_FILL:
      return new QSvgViewportFillStyle(QBrush());
    case STROKE: {
      // The lookup includes ancestors, so an inherited stroke is copied too. Working on a copy
      // lets the setters change this element while the shared original keeps its values.
      const auto* inForce = static_cast<const QSvgStrokeStyle*>(element->styleProperty(STROKE));
      return inForce ? new QSvgStrokeStyle(*inForce) : new QSvgStrokeStyle;
    }
    case SOLID_COLOR:
      return new QSvgSolidColorStyle(QColor());
    case GRADIENT:
      return new QSvgGradientStyle(new QLinearGradient);
    case TRANSFORM: {
      // The element's own transform only: an inherited one applies above the element anyway.
      const auto* own = static_cast<const QSvgTransformStyle*>(element->ownStyleProperty(TRANSFORM));
      return new QSvgTransformStyle(own ? own->qtransform() : QTransform());
    }
    case ANIMATE_TRANSFORM:
      return new QSvgAnimateTransform(0, 0, 0);
    case ANIMATE_COLOR:
      return new QSvgAnimateColor(0, 0, 0);
    case OPACITY:
      return new QSvgOpacityStyle(0);
    case COMP_OP:
      return new QSvgCompOpStyle(QPainter::CompositionMode_SourceOver);
    case CLIP_RECT:
      return new QSvgClipRectStyle;
    default:
      return nullptr;
  }
}

void SvgItem::addStyleOverride(QSvgNode* element, QSvgStyleProperty* property) {
  if (!element || !property)
    return;
  QVector<QSvgRef<QSvgStyleProperty>>& list = _overrides[element];
  // Objects are compared, not types: a setter passes the recorded override again on its second
  // call, and the list then stays as it is.
  for (const QSvgRef<QSvgStyleProperty>& entry : qAsConst(list))
    if (entry.get() == property)
      return;
  list.append(property);
}

QRectF SvgItem::clipRect(QSvgNode* element) const {
  for (const QSvgRef<QSvgStyleProperty>& property : _overrides.value(element))
    if (property->type() == CLIP_RECT)
      return static_cast<QSvgClipRectStyle*>(property.get())->rect();
  return QRectF(0, 0, 0, 0);
}

void SvgItem::setFill(QSvgNode* element, const QColor& color) {
  // A null element yields no override and the setter does nothing; the other setters rely on the
  // same check.
  if (auto* fill = _override<QSvgFillStyle>(element, FILL)) {
    fill->setBrush(QBrush(color));
    addStyleOverride(element, fill);
  }
}

void SvgItem::setStrokeFill(QSvgNode* element, const QColor& color) {
  if (auto* stroke = _override<QSvgStrokeStyle>(element, STROKE)) {
    stroke->setStroke(QBrush(color));
    addStyleOverride(element, stroke);
  }
}

void SvgItem::setStrokeDashOffset(QSvgNode* element, qreal offset) {
  if (auto* stroke = _override<QSvgStrokeStyle>(element, STROKE)) {
    stroke->setDashOffset(offset);
    addStyleOverride(element, stroke);
  }
}

void SvgItem::setOpacity(QSvgNode* element, qreal opacity) {
  if (auto* style = _override<QSvgOpacityStyle>(element, OPACITY)) {
    style->setOpacity(opacity);
    addStyleOverride(element, style);
  }
}

void SvgItem::setTransform(QSvgNode* element, const QTransform& transform) {
  if (auto* style = _override<QSvgTransformStyle>(element, TRANSFORM)) {
    style->setTransform(transform);
    addStyleOverride(element, style);
  }
}

void SvgItem::setClipRect(QSvgNode* element, const QRectF& rect) {
  if (auto* style = _override<QSvgClipRectStyle>(element, CLIP_RECT)) {
    style->setRect(rect);
    addStyleOverride(element, style);
  }
}

void SvgItem::_applyStyleOverrides() {
  for (auto entry = _overrides.cbegin(); entry != _overrides.cend(); ++entry) {
    QSvgNode* element = entry.key();
    QVector<SavedSlot>& saved = _savedStyles[element];
    saved.clear();
    for (const QSvgRef<QSvgStyleProperty>& property : entry.value()) {
      const int type = property->type();
      // Taken before the override goes in, because appending replaces what the slot holds. The
      // reference also keeps the displaced property alive until it is put back. With fills A and B
      // recorded over an own fill P, the saved list is P, A.
      SavedSlot slot{type, element->ownStyleProperty(type), {}};
      if (type == ANIMATE_TRANSFORM)
        slot.ownAnimateTransforms = element->animateTransforms();
      saved.append(slot);
      // The empty id keeps an overriding gradient or solid colour out of the document's named
      // styles.
      element->appendStyleProperty(property.get(), QString());
    }
  }
}

void SvgItem::_revertStyleOverrides() {
  for (auto entry = _savedStyles.begin(); entry != _savedStyles.end(); ++entry) {
    QSvgNode* element = entry.key();
    // Exactly what the element held goes back, so an ancestor's property never becomes its own;
    // backwards, in case two overrides of one type were recorded.
    const QVector<SavedSlot>& saved = entry.value();
    for (auto slotIt = saved.crbegin(); slotIt != saved.crend(); ++slotIt) {
      const SavedSlot& slot = *slotIt;
      // Undoing P, A from the back puts in A first and then P, which the element started with.
      // Where nothing was saved, the removal alone leaves the slot empty.
      element->removeStyleProperty(slot.type);
      // Animated transforms form a list, so they are cleared together and appended again in their
      // old order.
      if (slot.type == ANIMATE_TRANSFORM) {
        for (const QSvgRef<QSvgAnimateTransform>& animation : slot.ownAnimateTransforms)
          element->appendStyleProperty(animation.get(), QString());
      } else if (slot.own) {
        element->appendStyleProperty(slot.own.get(), QString());
      }
    }
    entry.value().clear();
  }
}

void SvgItem::render(QPainter* painter, const QRectF& bounds) {
  if (!_document)
    return;
  QSvgTinyDocument* document = _document.data();
  document->startAnimationClock();
  // Decided before painter->save, so this return has no painter state to undo.
  if (document->displayMode() == QSvgNode::DisplayNone)
    return;
  painter->save();
  document->mapSourceToTarget(painter, bounds);
  QSvgTinyDocument::setDefaultPainterState(painter, 20);
  QSvgPaintState& state = document->drawState();

  // Goes before the document's own applyStyle, so that an override recorded for the document
  // element itself counts as well.
  _applyStyleOverrides();
  document->applyStyle(painter, state);
  for (QSvgNode* child : document->renderers())
    if (child->shouldDraw())
      child->draw(painter, state);
  // The document's styles are reverted while its overrides are still in: the applied ones hold
  // the values to put back.
  document->revertStyle(painter, state);
  _revertStyleOverrides();
  painter->restore();
}

}  // namespace Velk
