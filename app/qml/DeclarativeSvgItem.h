#pragma once
// The skin's "SvgItem": draws a whole "SvgDocument" stretched into its own rectangle, and lets the
// skin recolour, move, rotate, scale, fade and clip single elements (by their SVG id) for this item
// alone, through its own override layer. The SVG meter and the waveform markers render an SvgItem
// into pixmaps of their own and follow its itemChanged().
//
// The item is bound to the parsed document its SvgDocument holds when `document` is written, and
// shares it: a new source of the SvgDocument leaves the item drawing the former document until
// `document` is written again.
//
// Threads: GUI thread.

#include <QtQml/qqml.h>
#include <QColor>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QSharedPointer>
#include <QTransform>

#include "app/qml/DevicePixels.h"
#include "app/svg/SvgItem.h"

class DeclarativeSvgItem : public QQuickPaintedItem {
  Q_OBJECT
  Q_PROPERTY(QObject* document READ document WRITE setDocument NOTIFY declDocChanged USER true)
  Q_PROPERTY(QObject* toolTipReference READ toolTipReference WRITE setToolTipReference)

public:
  explicit DeclarativeSvgItem(QQuickItem* parent = nullptr);

  QObject* document() const { return _document; }
  /// Stores the object and emits declDocChanged every time, also with the same object.
  void setDocument(QObject* document);
  QObject* toolTipReference() const { return _toolTipReference; }
  /// Kept for the skin only; anything but a QML item is stored as null.
  void setToolTipReference(QObject* reference);

  /// The override layer; null until a document was given.
  QSharedPointer<Velk::SvgItem> svgItem() const { return _svgItem; }

  void paint(QPainter* painter) override;
  /// Draws the bound document with this item's overrides, its view box stretched onto the bounds;
  /// nothing without a document.
  void render(QPainter* painter, const QRectF& bounds);

signals:
  void declDocChanged(QObject* document);
  void itemChanged();

public slots:
  /// Binds anew to the SvgDocument's parsed document, dropping every override; null does nothing.
  void onDeclDocChanged(QObject* document);

  // The style slots. An element is named by its id; the slots without a name act on the whole
  // document. Slots on a missing element change nothing; which of them still emit itemChanged()
  // follows the skins' expectations: the colour, opacity, clip and matrix slots do whenever a
  // document is parsed, the relative transform slots and the dash offset only for an element that
  // exists.
  void setFill(const QString& nodeName, const QColor& color);
  void setFillAll(const QColor& color);
  void setFillNamed(const QColor& color);
  void setFillUnnamed(const QColor& color);
  void setStrokeFill(const QString& nodeName, const QColor& color);
  void setNodeTranslate(const QString& nodeName, qreal dx, qreal dy, bool replaceCurrentTransform);
  void setTranslate(qreal dx, qreal dy, bool replaceCurrentTransform);
  void setNodeRotate(const QString& nodeName, qreal angle, bool replaceCurrentTransform);
  void setRotate(qreal angle, bool replaceCurrentTransform);
  /// Rotates the element about the point (x, y) of its own coordinates.
  void setRotateAroundPoint(const QString& nodeName, qreal angle, qreal x, qreal y, bool replaceCurrentTransform);
  void setStrokeDashOffset(const QString& nodeName, qreal offset);
  /// Changes nothing; only emits itemChanged().
  void setDashOffset(qreal offset);
  void setNodeScale(const QString& nodeName, qreal sx, qreal sy, bool replaceCurrentTransform);
  void setScale(qreal sx, qreal sy, bool replaceCurrentTransform);
  void setOpacity(const QString& nodeName, qreal opacity);
  void setClipRect(const QString& nodeName, const QRectF& rect);
  void setClipRect(const QString& nodeName, qreal x, qreal y, qreal width, qreal height);
  /// Moves the clip's left edge to x; the width shrinks by that move and by x once more.
  void setClipX(const QString& nodeName, qreal x);
  /// Moves the clip's top edge to y; the height shrinks by that move and by y once more.
  void setClipY(const QString& nodeName, qreal y);
  void setClipWidth(const QString& nodeName, qreal width);
  void setClipHeight(const QString& nodeName, qreal height);
  void setTransform(const QString& nodeName, qreal m11, qreal m12, qreal m21, qreal m22, qreal dx, qreal dy);
  /// Sets the element's transform to the identity, without a repaint.
  void resetTransform(const QString& nodeName);

private:
  /// The parsed document this item draws; null without one.
  Velk::QSvgTinyDocument* _parsed() const { return _svgItem ? _svgItem->document().data() : nullptr; }
  Velk::QSvgNode* _element(const QString& id) const;
  /// Runs the change on the element when it exists and repaints; then emits itemChanged(). Nothing
  /// at all without a parsed document.
  template <typename Change>
  void _changeIfParsed(const QString& nodeName, Change change);
  /// Runs the change, repaints and emits itemChanged() only when the element exists.
  template <typename Change>
  void _changeIfFound(Velk::QSvgNode* element, Change change);
  /// Puts the step in front of the element's transform override (or of the identity).
  void _transformElement(Velk::QSvgNode* element, bool replaceCurrentTransform, const QTransform& step);
  void _fillEach(const QList<Velk::QSvgNode*>& elements, const QColor& color);
  void _setClip(const QString& nodeName, QRectF (*reshape)(const QRectF& clip, qreal value), qreal value);

  QPointer<QObject> _document;  // not owned
  QSharedPointer<Velk::SvgItem> _svgItem;
  QPointer<QQuickItem> _toolTipReference;
};

QML_DECLARE_TYPE(DeclarativeSvgItem)
