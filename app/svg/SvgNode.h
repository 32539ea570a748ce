#pragma once
// The base of every node of an SVG document tree: its style slots, its place in the tree, its
// conditional-processing attributes, visibility and display, and the bounds it reports.

#include <QRectF>
#include <QString>
#include <QStringList>

#include "app/svg/SvgPaintState.h"
#include "app/svg/SvgStyleSet.h"

class QPainter;

namespace Velk {

class QSvgTinyDocument;

/// The number each node class answers with; 5 is not used.
enum NodeType {
  DOC = 0,
  G = 1,
  DEFS = 2,
  SWITCH = 3,
  ANIMATION = 4,
  CIRCLE = 6,
  ELLIPSE = 7,
  IMAGE = 8,
  LINE = 9,
  PATH = 10,
  POLYGON = 11,
  POLYLINE = 12,
  RECT = 13,
  TEXT = 14,
  TEXTAREA = 15,
  TSPAN = 16,
  USE = 17
};

class QSvgNode {
public:
  /// The display mode of display: none; every other value draws.
  enum { DisplayNone = 16, DisplayBlock = 1 };

  explicit QSvgNode(QSvgNode* parent = nullptr);
  virtual ~QSvgNode();
  QSvgNode(const QSvgNode&) = delete;
  QSvgNode& operator=(const QSvgNode&) = delete;

  virtual void draw(QPainter* painter, QSvgPaintState& state) = 0;
  virtual int type() const = 0;
  /// The extent in the device coordinates of the painter's current transform.
  virtual QRectF bounds(QPainter* painter, QSvgPaintState& state) const;
  /// The extent with the node's own style set (its transform included) applied.
  virtual QRectF transformedBounds(QPainter* painter, QSvgPaintState& state) const;
  /// The extent in the parent's user space, measured once (an empty result is measured again).
  QRectF transformedBounds() const;

  QSvgNode* parent() const { return _parent; }
  /// The node itself or its nearest ancestor of type DOC.
  QSvgTinyDocument* document() const;

  void applyStyle(QPainter* painter, QSvgPaintState& state) const;
  void revertStyle(QPainter* painter, QSvgPaintState& state) const;
  /// Puts the property into the slot of its type. A paint server with an id is also registered in
  /// the document under it.
  void appendStyleProperty(QSvgStyleProperty* property, const QString& id);
  void removeStyleProperty(int type);
  /// The node's own property of a type, else the nearest ancestor's; null when none has one.
  QSvgStyleProperty* styleProperty(int type) const;
  /// The node's own property of a type only.
  QSvgStyleProperty* ownStyleProperty(int type) const { return _styles.slot(type); }
  /// The node's own animated transforms, in the order appended.
  const QVector<QSvgRef<QSvgAnimateTransform>>& animateTransforms() const { return _styles.animateTransforms(); }

  /// Making a node visible makes its hidden ancestors visible first.
  void setVisible(bool visible);
  bool isVisible() const { return _visible; }
  void setDisplayMode(int mode) { _displayMode = mode; }
  int displayMode() const { return _displayMode; }
  /// Visible and displayed: what a container draws.
  bool shouldDraw() const { return _visible && _displayMode != DisplayNone; }

  void setNodeId(const QString& id) { _id = id; }
  QString nodeId() const { return _id; }
  void setXmlClass(const QString& xmlClass) { _class = xmlClass; }
  QString xmlClass() const { return _class; }

  void setRequiredFeatures(const QStringList& list) { _requiredFeatures = list; }
  QStringList requiredFeatures() const { return _requiredFeatures; }
  void setRequiredExtensions(const QStringList& list) { _requiredExtensions = list; }
  QStringList requiredExtensions() const { return _requiredExtensions; }
  void setRequiredLanguages(const QStringList& list) { _requiredLanguages = list; }
  QStringList requiredLanguages() const { return _requiredLanguages; }
  void setRequiredFormats(const QStringList& list) { _requiredFormats = list; }
  QStringList requiredFormats() const { return _requiredFormats; }
  void setRequiredFonts(const QStringList& list) { _requiredFonts = list; }
  QStringList requiredFonts() const { return _requiredFonts; }

  /// The width the painter's pen adds to an outline: 0 for no pen, no brush or a cosmetic pen.
  static qreal strokeWidth(QPainter* painter);
  /// Whether the node is this node or one of its ancestors.
  bool isSelfOrAncestor(const QSvgNode* node) const;

private:
  mutable QSvgStyleSet _styles;  // applying writes the properties' saved values
  QSvgNode* _parent;
  QStringList _requiredFeatures;
  QStringList _requiredExtensions;
  QStringList _requiredLanguages;
  QStringList _requiredFormats;
  QStringList _requiredFonts;
  bool _visible = true;
  QString _id;
  QString _class;
  int _displayMode = DisplayBlock;
  mutable QRectF _cachedBounds;
};

}  // namespace Velk
