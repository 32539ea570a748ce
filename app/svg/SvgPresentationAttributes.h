#pragma once
// The presentation properties of an SVG element, collected from its style attribute and its XML
// attributes (an attribute wins over the style attribute), and turned into style properties and
// node flags. Also the core attributes: id, class and the conditional-processing lists.

#include <QString>
#include <QStringRef>
#include <QVector>
#include <QXmlStreamAttributes>

namespace Velk {

class QSvgHandler;
class QSvgNode;

/// One declaration of a style attribute; the references keep their strings alive.
struct SvgStyleDeclaration {
  QXmlStreamStringRef name;
  QXmlStreamStringRef value;
};

class QSvgPresentationAttributes {
public:
  /// The recognised properties, in the order they are kept.
  enum Property {
    Color,
    ColorOpacity,
    Fill,
    FillRule,
    FillOpacity,
    Stroke,
    StrokeDasharray,
    StrokeDashoffset,
    StrokeLinecap,
    StrokeLinejoin,
    StrokeMiterlimit,
    StrokeOpacity,
    StrokeWidth,
    VectorEffect,
    FontFamily,
    FontSize,
    FontStyle,
    FontWeight,
    FontVariant,
    TextAnchor,
    Transform,
    Visibility,
    Opacity,
    CompOp,
    Display,
    Offset,
    StopColor,
    StopOpacity,
    PropertyCount
  };

  QSvgPresentationAttributes(const QXmlStreamAttributes& attributes, QSvgHandler* handler);
  /// The property's text; empty when not given.
  QStringRef value(Property property) const { return _values[property]; }
  bool has(Property property) const { return !_values[property].isEmpty(); }
  QString id() const { return _id; }

  /// The property a name stands for, or PropertyCount.
  static Property propertyOf(const QStringRef& name);

private:
  QString _id;
  QStringRef _values[PropertyCount];
  QVector<SvgStyleDeclaration> _declarations;
};

/// "id", or "xml:id" when id is empty.
QString svgElementId(const QXmlStreamAttributes& attributes);
bool applySvgCoreAttributes(QSvgNode* node, const QXmlStreamAttributes& attributes);
bool applySvgPresentationAttributes(QSvgNode* node, const QSvgPresentationAttributes& record, QSvgHandler* handler);
bool applySvgPresentationAttributes(QSvgNode* node, const QXmlStreamAttributes& attributes, QSvgHandler* handler);

}  // namespace Velk
