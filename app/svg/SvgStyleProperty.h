#pragma once
// The base of the thirteen style types of an SVG node and of the paint servers (solid colour and
// gradient) that fill and stroke draw with. A property saves what it replaces in its own fields, so
// applying styles allocates nothing; applying one object twice before reverting it loses the first
// saved values.

#include <QBrush>

#include "app/svg/SvgPaintState.h"
#include "app/svg/SvgRefCounted.h"

class QPainter;

namespace Velk {

class QSvgNode;

/// The number each property type answers with, and the index of its slot in a node's style set.
enum StyleType {
  QUALITY = 0,
  FILL,
  VIEWPORT_FILL,
  FONT,
  STROKE,
  SOLID_COLOR,
  GRADIENT,
  TRANSFORM,
  ANIMATE_TRANSFORM,
  ANIMATE_COLOR,
  OPACITY,
  COMP_OP,
  CLIP_RECT,
  STYLE_TYPE_COUNT
};

class QSvgStyleProperty : public QSvgRefCounted {
public:
  virtual void apply(QPainter* painter, const QSvgNode* node, QSvgPaintState& state) = 0;
  virtual void revert(QPainter* painter, QSvgPaintState& state) = 0;
  virtual int type() const = 0;
};

/// A paint server: something fill and stroke take their brush from. Applying it does nothing.
class QSvgFillStyleProperty : public QSvgStyleProperty {
public:
  virtual QBrush brush(QPainter* painter, QSvgPaintState& state) = 0;
  void apply(QPainter*, const QSvgNode*, QSvgPaintState&) override {}
  void revert(QPainter*, QSvgPaintState&) override {}
};

}  // namespace Velk
