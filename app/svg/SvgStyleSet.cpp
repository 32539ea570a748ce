/*
 * Stores a node's styles and puts them in force around its draw, so an apply needs a matching
 * revert on the same painter and state. Static properties take one slot per type, a later one
 * replacing the earlier; animated transforms pile up in a list, and the document's elapsed time
 * decides which of them count.
 */
#include "app/svg/SvgStyleSet.h"

#include "app/svg/SvgNode.h"
#include "app/svg/SvgTinyDocument.h"

namespace Velk {

QSvgStyleProperty* QSvgStyleSet::slot(int type) const {
  if (type == ANIMATE_TRANSFORM)
    return _animateTransforms.isEmpty() ? nullptr : _animateTransforms.first().get();
  return type >= 0 && type < STYLE_TYPE_COUNT ? _slots[type].get() : nullptr;
}

void QSvgStyleSet::put(QSvgStyleProperty* property) {
  const int type = property->type();
  if (type == ANIMATE_TRANSFORM)
    _animateTransforms.append(static_cast<QSvgAnimateTransform*>(property));
  else if (type >= 0 && type < STYLE_TYPE_COUNT)
    _slots[type] = property;
}

void QSvgStyleSet::clear(int type) {
  if (type == ANIMATE_TRANSFORM)
    _animateTransforms.clear();
  else if (type >= 0 && type < STYLE_TYPE_COUNT)
    _slots[type] = nullptr;
}

void QSvgStyleSet::apply(QPainter* painter, const QSvgNode* node, QSvgPaintState& state) {
  // Solid colours and gradients are absent because applying a paint server does nothing. The
  // static transform is applied before the animated ones are looked at, as a replacing one has to
  // undo it.
  for (int type : {QUALITY, FILL, VIEWPORT_FILL, FONT, STROKE, CLIP_RECT, TRANSFORM, ANIMATE_COLOR})
    if (_slots[type])
      _slots[type]->apply(painter, node, state);

  if (!_animateTransforms.isEmpty()) {
    const QSvgTinyDocument* document = node->document();
    const qreal t = document ? document->currentElapsed() : 0;
    // The last replacing animation in force sets the static transform and all earlier entries aside.
    int first = 0;
    // If only the middle one of three active entries replaces, the search stops at index 1: entry
    // 0 is left out, 1 and 2 are applied.
    for (int i = _animateTransforms.size() - 1; i >= 0; --i) {
      const QSvgAnimateTransform* animation = _animateTransforms.at(i).get();
      if (animation->animActive(t) && animation->additiveType() == QSvgAnimateTransform::REPLACE) {
        first = i;
        if (_slots[TRANSFORM])
          _slots[TRANSFORM]->revert(painter, state);
        break;
      }
    }
    for (int i = first; i < _animateTransforms.size(); ++i)
      if (_animateTransforms.at(i)->animActive(t))
        _animateTransforms.at(i)->apply(painter, node, state);
  }

  for (int type : {OPACITY, COMP_OP})
    if (_slots[type])
      _slots[type]->apply(painter, node, state);
}

void QSvgStyleSet::revert(QPainter* painter, QSvgPaintState& state) {
  for (int type : {QUALITY, FILL, VIEWPORT_FILL, FONT, STROKE})
    if (_slots[type])
      _slots[type]->revert(painter, state);

  // The first applied entry holds the world transform from before all of them.
  for (int i = 0; i < _animateTransforms.size(); ++i) {
    // Asks the applied flag rather than the clock, so entries that apply left out are passed over.
    if (_animateTransforms.at(i)->transformApplied()) {
      _animateTransforms.at(i)->revert(painter, state);
      for (int j = i; j < _animateTransforms.size(); ++j)
        _animateTransforms.at(j)->clearTransformApplied();
      break;
    }
  }

  // The transform writes back an absolute matrix, so reverting it again after a replacing
  // animation undid it changes nothing.
  for (int type : {TRANSFORM, ANIMATE_COLOR, OPACITY, COMP_OP, CLIP_RECT})
    if (_slots[type])
      _slots[type]->revert(painter, state);
}

}  // namespace Velk
