#pragma once
// The override layer through which one view of a shared SVG document recolours, fades, moves or
// clips single elements. The overrides live here, outside the document: they go into the
// elements' style slots just before this item draws and come out right after, so every other view
// of the document, and the document between draws, sees the parsed styles.

#include <QColor>
#include <QHash>
#include <QObject>
#include <QSharedPointer>
#include <QTransform>
#include <QVector>

#include "app/svg/SvgTinyDocument.h"

namespace Velk {

class SvgItem : public QObject {
  Q_OBJECT

public:
  /// Keeps the document alive for as long as the item lives; null draws nothing.
  explicit SvgItem(QSharedPointer<QSvgTinyDocument> document);
  ~SvgItem() override;

  QSharedPointer<QSvgTinyDocument> document() const { return _document; }

  /// The element's override of a type; a new, unrecorded one when it has none (null for a null
  /// element, for quality, font and unknown types). Record it with addStyleOverride.
  QSvgStyleProperty* styleOverride(QSvgNode* element, int type) const;
  /// Records an override of the element, once.
  void addStyleOverride(QSvgNode* element, QSvgStyleProperty* property);
  /// The rectangle of the element's clip override; all zero without one.
  QRectF clipRect(QSvgNode* element) const;

  void setFill(QSvgNode* element, const QColor& color);
  /// Changes only the colour of the stroke in force; width, dashes, caps and joins stay.
  void setStrokeFill(QSvgNode* element, const QColor& color);
  void setStrokeDashOffset(QSvgNode* element, qreal offset);
  void setOpacity(QSvgNode* element, qreal opacity);
  /// The element's own transform is replaced (an inherited one still applies above it).
  void setTransform(QSvgNode* element, const QTransform& transform);
  void setClipRect(QSvgNode* element, const QRectF& rect);

  /// Draws the whole document into the bounds (the device when empty) with the overrides in force.
  void render(QPainter* painter, const QRectF& bounds = QRectF());

private:
  /// What an element held in a slot before an override went in: its own property, or nothing.
  struct SavedSlot {
    int type;
    QSvgRef<QSvgStyleProperty> own;
    QVector<QSvgRef<QSvgAnimateTransform>> ownAnimateTransforms;
  };

  template <typename Style>
  Style* _override(QSvgNode* element, int type) const {
    return static_cast<Style*>(styleOverride(element, type));
  }
  void _applyStyleOverrides();
  void _revertStyleOverrides();

  QSharedPointer<QSvgTinyDocument> _document;
  QHash<QSvgNode*, QVector<QSvgRef<QSvgStyleProperty>>> _overrides;
  QHash<QSvgNode*, QVector<SavedSlot>> _savedStyles;  // during one render
};

}  // namespace Velk
