#pragma once
// The container nodes of an SVG tree: the structure base that owns its children in drawing order,
// the group, the definitions (drawn only through use references) and the switch.

#include <QList>

#include "app/svg/SvgNode.h"

namespace Velk {

class QSvgStructureNode : public QSvgNode {
public:
  explicit QSvgStructureNode(QSvgNode* parent);
  ~QSvgStructureNode() override;

  /// Appends the node to the drawing list (taking it over) and registers it in the document, under
  /// its id or among the unnamed nodes.
  void addChild(QSvgNode* child, const QString& id);
  /// The union of the children's bounds, whatever their visibility.
  QRectF bounds(QPainter* painter, QSvgPaintState& state) const override;
  /// The entry before the node; null for the first, the last entry for a node not in the list.
  QSvgNode* previousSiblingNode(QSvgNode* node) const;
  const QList<QSvgNode*>& renderers() const { return _renderers; }

protected:
  /// Draws the children that are visible and displayed, in order.
  void drawChildren(QPainter* painter, QSvgPaintState& state);

private:
  QList<QSvgNode*> _renderers;
};

class QSvgG : public QSvgStructureNode {
public:
  using QSvgStructureNode::QSvgStructureNode;
  void draw(QPainter* painter, QSvgPaintState& state) override;
  int type() const override { return G; }
};

class QSvgDefs : public QSvgStructureNode {
public:
  using QSvgStructureNode::QSvgStructureNode;
  void draw(QPainter*, QSvgPaintState&) override {}
  int type() const override { return DEFS; }
};

/// Draws the first child whose conditional-processing attributes this renderer meets.
class QSvgSwitch : public QSvgStructureNode {
public:
  explicit QSvgSwitch(QSvgNode* parent);
  void draw(QPainter* painter, QSvgPaintState& state) override;
  int type() const override { return SWITCH; }

private:
  bool _passes(const QSvgNode* child) const;

  QString _systemLanguage;
  QString _systemLanguagePrefix;
};

/// Whether the renderer supports an SVG 1.2 Tiny feature string (exact, case-sensitive).
bool svgFeatureSupported(const QString& feature);

}  // namespace Velk
