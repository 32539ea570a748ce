/*
 * Draws a parsed SVG through an override layer and turns the skin's calls into changes of that
 * layer. Writing the document emits declDocChanged, and the item's own slot answers by building a
 * fresh layer on the parsed content. The style slots then look an element up, change the layer and
 * emit itemChanged() for those who render the item elsewhere. _changeIfParsed and _changeIfFound
 * hold the shared steps and differ in whether a missing element still signals. Overrides live in
 * the layer, so they must be set again after each new binding.
 */
#include "app/qml/DeclarativeSvgItem.h"

#include "app/qml/DeclarativeSvgDocument.h"
#include "app/svg/SvgStyles.h"

DeclarativeSvgItem::DeclarativeSvgItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
  new DevicePixels(this);  // a child: follows the scale the window shows the item at
  connect(this, &DeclarativeSvgItem::declDocChanged, this, &DeclarativeSvgItem::onDeclDocChanged);
}

// After a null write the former layer still takes style changes, but they are lost at the next
// binding, which builds a new layer.
void DeclarativeSvgItem::setDocument(QObject* document) {
  _document = document;
  update();  // without a document the item shows nothing, even though it keeps its overrides
  emit declDocChanged(document);
}

void DeclarativeSvgItem::setToolTipReference(QObject* reference) {
  _toolTipReference = qobject_cast<QQuickItem*>(reference);
}

void DeclarativeSvgItem::onDeclDocChanged(QObject* document) {
  if (!document)
    return;
  // Anything but an SvgDocument counts as a document without parsed content.
  auto* svgDocument = qobject_cast<DeclarativeSvgDocument*>(document);
  // A layer is built even around null content; _parsed() is then null and the style slots change
  // nothing.
  _svgItem.reset(new Velk::SvgItem(svgDocument ? svgDocument->document() : nullptr));
  update();
  emit itemChanged();
}

// The rectangle is in item units, because the painter already carries the texture's scale.
void DeclarativeSvgItem::paint(QPainter* painter) {
  render(painter, QRectF(0, 0, width(), height()));
}

void DeclarativeSvgItem::render(QPainter* painter, const QRectF& bounds) {
  // Both tests count: the layer outlives a null write, and the QPointer turns null when the
  // SvgDocument is destroyed, which ends the drawing too.
  if (_svgItem && _document)
    _svgItem->render(painter, bounds);
}

// Looks in the document the layer was built on, which may differ from the one the SvgDocument
// holds now.
Velk::QSvgNode* DeclarativeSvgItem::_element(const QString& id) const {
  Velk::QSvgTinyDocument* parsed = _parsed();
  return parsed ? parsed->namedNode(id) : nullptr;
}

// The change may use _svgItem unchecked, since a parsed document is reached only through it.
template <typename Change>
void DeclarativeSvgItem::_changeIfParsed(const QString& nodeName, Change change) {
  if (!_parsed())
    return;
  if (Velk::QSvgNode* element = _element(nodeName)) {
    change(element);
    update();
  }
  // Stands outside the element test, so an unknown id still signals although nothing is repainted.
  emit itemChanged();
}

// The caller finds the element, so the same steps serve a named element and the whole document. A
// found element implies a layer, so the change may use _svgItem.
template <typename Change>
void DeclarativeSvgItem::_changeIfFound(Velk::QSvgNode* element, Change change) {
  if (!element)
    return;
  change(element);
  update();
  emit itemChanged();
}

void DeclarativeSvgItem::_transformElement(Velk::QSvgNode* element, bool replaceCurrentTransform,
                                           const QTransform& step) {
  // The override the layer hands out is recorded at once, so that it is owned whichever way the
  // transform goes on.
  auto* current = static_cast<Velk::QSvgTransformStyle*>(_svgItem->styleOverride(element, Velk::TRANSFORM));
  _svgItem->addStyleOverride(element, current);
  // The left factor acts first: under a current scale of 2, a translation by 10 takes x = 0 to 10
  // and then to 20. With replaceCurrentTransform the step stands alone and x ends at 10.
  _svgItem->setTransform(element, step * (replaceCurrentTransform ? QTransform() : current->qtransform()));
}

// Repaints and signals once for the whole list, however many elements it holds, even when it is
// empty.
void DeclarativeSvgItem::_fillEach(const QList<Velk::QSvgNode*>& elements, const QColor& color) {
  if (!_parsed())
    return;
  for (Velk::QSvgNode* element : elements)
    _svgItem->setFill(element, color);
  update();
  emit itemChanged();
}

// Builds the new clip from the element's present one, so the result depends on earlier clip calls.
// reshape is a plain function pointer: the lambdas passed in must capture nothing and get their
// number as value.
void DeclarativeSvgItem::_setClip(const QString& nodeName, QRectF (*reshape)(const QRectF&, qreal), qreal value) {
  _changeIfParsed(nodeName, [&](Velk::QSvgNode* element) {
    _svgItem->setClipRect(element, reshape(_svgItem->clipRect(element), value));
  });
}

void DeclarativeSvgItem::setFill(const QString& nodeName, const QColor& color) {
  _changeIfParsed(nodeName, [&](Velk::QSvgNode* element) { _svgItem->setFill(element, color); });
}

void DeclarativeSvgItem::setFillAll(const QColor& color) {
  if (Velk::QSvgTinyDocument* parsed = _parsed())
    _fillEach(parsed->namedAndChildNodes(), color);
}

void DeclarativeSvgItem::setFillNamed(const QColor& color) {
  if (Velk::QSvgTinyDocument* parsed = _parsed())
    _fillEach(parsed->namedNodes(), color);
}

void DeclarativeSvgItem::setFillUnnamed(const QColor& color) {
  if (Velk::QSvgTinyDocument* parsed = _parsed())
    _fillEach(parsed->unnamedNodes(), color);
}

void DeclarativeSvgItem::setStrokeFill(const QString& nodeName, const QColor& color) {
  _changeIfParsed(nodeName, [&](Velk::QSvgNode* element) { _svgItem->setStrokeFill(element, color); });
}

// Without replaceCurrentTransform calls add up: from the identity, two calls with dx = 10 move the
// element by 20.
void DeclarativeSvgItem::setNodeTranslate(const QString& nodeName, qreal dx, qreal dy, bool replaceCurrentTransform) {
  _changeIfFound(_element(nodeName), [&](Velk::QSvgNode* element) {
    _transformElement(element, replaceCurrentTransform, QTransform::fromTranslate(dx, dy));
  });
}

// The parsed document is itself a node, so an override on it acts on the whole drawing.
void DeclarativeSvgItem::setTranslate(qreal dx, qreal dy, bool replaceCurrentTransform) {
  _changeIfFound(_parsed(), [&](Velk::QSvgNode* root) {
    _transformElement(root, replaceCurrentTransform, QTransform::fromTranslate(dx, dy));
  });
}

// The angle is in degrees, about the origin of the element's coordinates and not its centre.
void DeclarativeSvgItem::setNodeRotate(const QString& nodeName, qreal angle, bool replaceCurrentTransform) {
  _changeIfFound(_element(nodeName), [&](Velk::QSvgNode* element) {
    _transformElement(element, replaceCurrentTransform, QTransform().rotate(angle));
  });
}

void DeclarativeSvgItem::setRotate(qreal angle, bool replaceCurrentTransform) {
  _changeIfFound(_parsed(), [&](Velk::QSvgNode* root) {
    _transformElement(root, replaceCurrentTransform, QTransform().rotate(angle));
  });
}

void DeclarativeSvgItem::setRotateAroundPoint(const QString& nodeName, qreal angle, qreal x, qreal y,
                                              bool replaceCurrentTransform) {
  // Each QTransform call puts its step in front, so a point is first moved by (-x, -y), then
  // rotated, then moved back. With 90 degrees about (10, 0), the point (10, 0) stays and (20, 0)
  // goes to (10, 10).
  _changeIfFound(_element(nodeName), [&](Velk::QSvgNode* element) {
    _transformElement(element, replaceCurrentTransform, QTransform().translate(x, y).rotate(angle).translate(-x, -y));
  });
}

void DeclarativeSvgItem::setStrokeDashOffset(const QString& nodeName, qreal offset) {
  _changeIfFound(_element(nodeName), [&](Velk::QSvgNode* element) { _svgItem->setStrokeDashOffset(element, offset); });
}

void DeclarativeSvgItem::setDashOffset(qreal) {
  emit itemChanged();
}

// Only the origin of the coordinates stays fixed: a factor of 2 takes an edge at x = 10 to 20, so
// an element away from the origin also shifts.
void DeclarativeSvgItem::setNodeScale(const QString& nodeName, qreal sx, qreal sy, bool replaceCurrentTransform) {
  _changeIfFound(_element(nodeName), [&](Velk::QSvgNode* element) {
    _transformElement(element, replaceCurrentTransform, QTransform::fromScale(sx, sy));
  });
}

void DeclarativeSvgItem::setScale(qreal sx, qreal sy, bool replaceCurrentTransform) {
  _changeIfFound(_parsed(), [&](Velk::QSvgNode* root) {
    _transformElement(root, replaceCurrentTransform, QTransform::fromScale(sx, sy));
  });
}

void DeclarativeSvgItem::setOpacity(const QString& nodeName, qreal opacity) {
  _changeIfParsed(nodeName, [&](Velk::QSvgNode* element) { _svgItem->setOpacity(element, opacity); });
}

void DeclarativeSvgItem::setClipRect(const QString& nodeName, const QRectF& rect) {
  _changeIfParsed(nodeName, [&](Velk::QSvgNode* element) { _svgItem->setClipRect(element, rect); });
}

void DeclarativeSvgItem::setClipRect(const QString& nodeName, qreal x, qreal y, qreal width, qreal height) {
  setClipRect(nodeName, QRectF(x, y, width, height));
}

void DeclarativeSvgItem::setClipX(const QString& nodeName, qreal x) {
  _setClip(
      nodeName,
      [](const QRectF& clip, qreal value) {
        return QRectF(value, clip.y(), clip.width() - (value - clip.x()) - value, clip.height());
      },
      x);
}

void DeclarativeSvgItem::setClipY(const QString& nodeName, qreal y) {
  _setClip(
      nodeName,
      [](const QRectF& clip, qreal value) {
        return QRectF(clip.x(), value, clip.width(), clip.height() - (value - clip.y()) - value);
      },
      y);
}

// The left edge stays: a clip from x = 10 to 110 given width 40 ends at 50.
void DeclarativeSvgItem::setClipWidth(const QString& nodeName, qreal width) {
  _setClip(
      nodeName, [](const QRectF& clip, qreal value) { return QRectF(clip.x(), clip.y(), value, clip.height()); },
      width);
}

void DeclarativeSvgItem::setClipHeight(const QString& nodeName, qreal height) {
  _setClip(
      nodeName, [](const QRectF& clip, qreal value) { return QRectF(clip.x(), clip.y(), clip.width(), value); },
      height);
}

// Sets the matrix outright instead of combining it with the current one. With m11 = m22 = 2, dx =
// 10 and the rest 0, the point (1, 1) goes to (12, 2).
void DeclarativeSvgItem::setTransform(const QString& nodeName, qreal m11, qreal m12, qreal m21, qreal m22, qreal dx,
                                      qreal dy) {
  _changeIfParsed(nodeName, [&](Velk::QSvgNode* element) {
    _svgItem->setTransform(element, QTransform(m11, m12, m21, m22, dx, dy));
  });
}

// Writes an identity override rather than removing the override. A missing element emits nothing
// here, while setTransform() signals whenever a document is parsed.
void DeclarativeSvgItem::resetTransform(const QString& nodeName) {
  if (Velk::QSvgNode* element = _element(nodeName)) {
    _svgItem->setTransform(element, QTransform());
    emit itemChanged();
  }
}
