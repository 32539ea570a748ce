#pragma once
// The style slots of one SVG node, one counted reference per style type (animated transforms form
// a list), and the fixed orders in which they are applied before and reverted after a draw.

#include <QVector>

#include "app/svg/SvgAnimatedStyles.h"
#include "app/svg/SvgStyleProperty.h"

namespace Velk {

class QSvgStyleSet {
public:
  /// The property in the slot of a type; for ANIMATE_TRANSFORM the first of the list.
  QSvgStyleProperty* slot(int type) const;
  /// Puts the property into the slot of its type (animated transforms are appended to the list).
  void put(QSvgStyleProperty* property);
  /// Empties the slot of a type; ANIMATE_TRANSFORM empties the list.
  void clear(int type);
  const QVector<QSvgRef<QSvgAnimateTransform>>& animateTransforms() const { return _animateTransforms; }

  void apply(QPainter* painter, const QSvgNode* node, QSvgPaintState& state);
  void revert(QPainter* painter, QSvgPaintState& state);

private:
  QSvgRef<QSvgStyleProperty> _slots[STYLE_TYPE_COUNT];  // ANIMATE_TRANSFORM's stays empty
  QVector<QSvgRef<QSvgAnimateTransform>> _animateTransforms;
};

}  // namespace Velk
