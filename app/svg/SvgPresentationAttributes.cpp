/*
 * Turns the attributes of one SVG element into style properties and flags on its node. The
 * record's constructor gathers the recognised properties, first from the style attribute and then
 * from the XML attributes, into one slot per property. applySvgPresentationAttributes() hands that
 * record to one helper per group, after passing the element's colour to the handler. Fill, stroke,
 * font, transform, opacity and comp-op are appended as style properties under the element's id,
 * while visibility and display are set straight on the node. The record holds references into the
 * XML attributes, which must therefore outlive it.
 */
#include "app/svg/SvgPresentationAttributes.h"

#include <QDebug>
#include <QHash>
#include <cmath>

#include "app/svg/SvgHandler.h"
#include "app/svg/SvgNode.h"
#include "app/svg/SvgStyles.h"
#include "app/svg/SvgTinyDocument.h"
#include "app/svg/SvgValueSyntax.h"

namespace Velk {

namespace {

using Record = QSvgPresentationAttributes;

// Indexed by Property, so the order must match the enum exactly. For example, stroke-width stands
// at index 12, which is the value of StrokeWidth; a name added or moved here alone would make
// propertyOf() give the wrong property for it and for its neighbours.
const char* const propertyNames[Record::PropertyCount] = {"color",
                                                          "color-opacity",
                                                          "fill",
                                                          "fill-rule",
                                                          "fill-opacity",
                                                          "stroke",
                                                          "stroke-dasharray",
                                                          "stroke-dashoffset",
                                                          "stroke-linecap",
                                                          "stroke-linejoin",
                                                          "stroke-miterlimit",
                                                          "stroke-opacity",
                                                          "stroke-width",
                                                          "vector-effect",
                                                          "font-family",
                                                          "font-size",
                                                          "font-style",
                                                          "font-weight",
                                                          "font-variant",
                                                          "text-anchor",
                                                          "transform",
                                                          "visibility",
                                                          "opacity",
                                                          "comp-op",
                                                          "display",
                                                          "offset",
                                                          "stop-color",
                                                          "stop-opacity"};

/// A paint value of fill or stroke: a paint-server url, none or a colour.
template <typename Style, typename SetServer, typename SetBrush>
void applyPaint(const QStringRef& value, Style* style, QSvgNode* node, QSvgHandler* handler, SetServer setServer,
                SetBrush setBrush) {
  // For url(#sky) the text after url goes through idFromSvgUrl(), and a # still in front is
  // dropped, so that the lookup and the stored id both use the bare name sky.
  if (value.size() > 3 && value.startsWith(QLatin1String("url"))) {
    QString id = idFromSvgUrl(value.mid(3).toString());
    if (id.startsWith(QLatin1Char('#')))
      id.remove(0, 1);
    QSvgTinyDocument* document = node->document();
    // A node without a document has nowhere to look, and is handled like an id that is not found.
    QSvgFillStyleProperty* server = document ? document->namedStyle(id) : nullptr;
    if (server) {
      // Only solid colours and gradients are taken as paint. A named style of another type leaves
      // the paint unset and records no id to resolve later.
      if (server->type() == SOLID_COLOR || server->type() == GRADIENT)
        setServer(style, server);
    } else {
      // The id is kept with the resolved flag off, so that the reference is not lost when the
      // element it names has not been registered at this point, as with a gradient that is defined
      // after its first use.
      style->setPaintServerId(id);
      style->setPaintServerResolved(false);
    }
  } else if (value == QLatin1String("none")) {
    // An explicit empty brush is not the same as leaving the brush unset: it states that this
    // element has no paint, where an unset one leaves the property open.
    setBrush(style, QBrush(Qt::NoBrush));
  } else {
    // A default-constructed QColor is invalid, so the brush is set only when the text resolves;
    // otherwise the style's paint stays unset.
    QColor color;
    if (resolveSvgColor(value, color, handler))
      setBrush(style, QBrush(color));
  }
}

// Reads the number at the start of the value; the end position is dropped, so text after the
// number is not checked. The copy into a QString matters: the parser gets a bare pointer without a
// length, and a QStringRef may end in the middle of a longer string, while a QString ends in a
// null character.
qreal leadingNumber(const QStringRef& value) {
  const QString text = value.toString();
  const QChar* position = text.constData();
  return parseSvgNumber(position);
}

void applyFill(QSvgNode* node, const Record& r, QSvgHandler* handler) {
  // A value of inherit counts as given here. The element then still gets a fill style, but with
  // that property left unset.
  if (!r.has(Record::Fill) && !r.has(Record::FillRule) && !r.has(Record::FillOpacity))
    return;
  auto* fill = new QSvgFillStyle;
  const QLatin1String inherit("inherit");
  if (r.has(Record::FillRule) && r.value(Record::FillRule) != inherit) {
    if (r.value(Record::FillRule) == QLatin1String("evenodd"))
      fill->setFillRule(Qt::OddEvenFill);
    else if (r.value(Record::FillRule) == QLatin1String("nonzero"))
      fill->setFillRule(Qt::WindingFill);
  }
  // Clamped to the range 0 to 1: 1.7 becomes 1.0 and -0.2 becomes 0.0.
  if (r.has(Record::FillOpacity) && r.value(Record::FillOpacity) != inherit)
    fill->setFillOpacity(qBound(0.0, leadingNumber(r.value(Record::FillOpacity)), 1.0));
  if (r.has(Record::Fill) && r.value(Record::Fill) != inherit)
    applyPaint(
        r.value(Record::Fill), fill, node, handler,
        [](QSvgFillStyle* s, QSvgFillStyleProperty* server) { s->setFillStyle(server); },
        [](QSvgFillStyle* s, const QBrush& brush) { s->setBrush(brush); });
  node->appendStyleProperty(fill, r.id());
}

void applyStroke(QSvgNode* node, const Record& r, QSvgHandler* handler) {
  bool given = false;
  // Walks the enum from Stroke to VectorEffect, so each stroke property has to stay within that
  // stretch. One placed outside it would be ignored on an element that sets no other stroke
  // property.
  for (int p = Record::Stroke; p <= Record::VectorEffect; ++p)
    given = given || r.has(Record::Property(p));
  if (!given)
    return;
  auto* stroke = new QSvgStrokeStyle;
  const QLatin1String inherit("inherit");
  // False for an absent property and for inherit alike, so that both leave the matching field of
  // the new style untouched.
  const auto usable = [&](Record::Property p) { return r.has(p) && r.value(p) != inherit; };
  if (usable(Record::Stroke))
    applyPaint(
        r.value(Record::Stroke), stroke, node, handler,
        [](QSvgStrokeStyle* s, QSvgFillStyleProperty* server) { s->setStyle(server); },
        [](QSvgStrokeStyle* s, const QBrush& brush) { s->setStroke(brush); });
  if (usable(Record::StrokeWidth)) {
    // Filled in by the call because its signature asks for it; the unit is not used afterwards.
    SvgLengthUnit unit;
    stroke->setWidth(parseSvgLength(r.value(Record::StrokeWidth), unit, handler));
  }
  if (usable(Record::StrokeDasharray)) {
    if (r.value(Record::StrokeDasharray) == QLatin1String("none")) {
      stroke->setDashArrayNone();
    } else {
      // This copy has to stay alive while position points into it, so it cannot be folded into the
      // next line as a temporary.
      const QString text = r.value(Record::StrokeDasharray).toString();
      const QChar* position = text.constData();
      // SVG repeats a dash list of odd length to make it even, and QPen wants dash and gap in
      // pairs as well: 5,3,2 becomes 5,3,2,5,3,2.
      QVector<qreal> dashes = parseSvgNumberList(position);
      if (dashes.size() % 2 != 0)
        dashes += dashes;
      stroke->setDashArray(dashes);
    }
  }
  // The keyword properties need no usable() check: an absent value is an empty reference and
  // inherit equals none of the keywords, so either way no setter is called. The same holds for the
  // cap and the vector effect below.
  const QStringRef join = r.value(Record::StrokeLinejoin);
  if (join == QLatin1String("miter"))
    stroke->setLineJoin(Qt::SvgMiterJoin);
  else if (join == QLatin1String("round"))
    stroke->setLineJoin(Qt::RoundJoin);
  else if (join == QLatin1String("bevel"))
    stroke->setLineJoin(Qt::BevelJoin);
  const QStringRef cap = r.value(Record::StrokeLinecap);
  if (cap == QLatin1String("butt"))
    stroke->setLineCap(Qt::FlatCap);
  else if (cap == QLatin1String("round"))
    stroke->setLineCap(Qt::RoundCap);
  else if (cap == QLatin1String("square"))
    stroke->setLineCap(Qt::SquareCap);
  if (usable(Record::StrokeDashoffset))
    stroke->setDashOffset(leadingNumber(r.value(Record::StrokeDashoffset)));
  const QStringRef effect = r.value(Record::VectorEffect);
  if (effect == QLatin1String("non-scaling-stroke"))
    stroke->setVectorEffect(true);
  else if (effect == QLatin1String("none"))
    stroke->setVectorEffect(false);
  if (usable(Record::StrokeMiterlimit))
    stroke->setMiterLimit(leadingNumber(r.value(Record::StrokeMiterlimit)));
  if (usable(Record::StrokeOpacity))
    stroke->setOpacity(qBound(0.0, leadingNumber(r.value(Record::StrokeOpacity)), 1.0));
  node->appendStyleProperty(stroke, r.id());
}

// Gives the size for a keyword from the table, such as 12 for medium, or else the parsed length.
// The value must not be empty, because its first character is read; applyFont() ensures that with
// its usable() check.
qreal fontSize(const QStringRef& value, QSvgHandler* handler) {
  static const QHash<QString, qreal> keywords = {{QStringLiteral("xx-small"), 6.9}, {QStringLiteral("x-small"), 8.3},
                                                 {QStringLiteral("x-large"), 17.3}, {QStringLiteral("xx-large"), 20.7},
                                                 {QStringLiteral("small"), 10},     {QStringLiteral("medium"), 12},
                                                 {QStringLiteral("large"), 14.4}};
  const QChar first = value.at(0);
  // A length starts with a digit, a sign or a point, so the first letter is enough to tell
  // keywords from lengths.
  if (first == QLatin1Char('x') || first == QLatin1Char('s') || first == QLatin1Char('m') || first == QLatin1Char('l'))
    return keywords.value(value.toString(), 0);
  SvgLengthUnit unit;
  return parseSvgLength(value, unit, handler);
}

void applyFont(QSvgNode* node, const Record& r, QSvgHandler* handler) {
  bool given = false;
  // Relies on the enum order as applyStroke() does, here for the stretch from FontFamily to
  // TextAnchor.
  for (int p = Record::FontFamily; p <= Record::TextAnchor; ++p)
    given = given || r.has(Record::Property(p));
  if (!given)
    return;
  QSvgTinyDocument* document = node->document();
  const QString family = r.value(Record::FontFamily).toString();
  // A family may name an SVG font held by the document. If one is found, the style gets both the
  // font and its document; if not, both pointers are null and the family is just a name.
  QSvgFont* svgFont = r.has(Record::FontFamily) && document ? document->svgFont(family) : nullptr;
  auto* font = new QSvgFontStyle(svgFont, svgFont ? document : nullptr);
  const QLatin1String inherit("inherit");
  const auto usable = [&](Record::Property p) { return r.has(p) && r.value(p) != inherit; };
  if (usable(Record::FontFamily))
    font->setFamily(family.trimmed(), svgFont);
  if (usable(Record::FontSize))
    font->setSize(fontSize(r.value(Record::FontSize), handler));
  if (usable(Record::FontStyle)) {
    const QStringRef style = r.value(Record::FontStyle);
    if (style == QLatin1String("normal"))
      font->setStyle(QFont::StyleNormal);
    else if (style == QLatin1String("italic"))
      font->setStyle(QFont::StyleItalic);
    else if (style == QLatin1String("oblique"))
      font->setStyle(QFont::StyleOblique);
  }
  if (usable(Record::FontWeight)) {
    const QStringRef weight = r.value(Record::FontWeight);
    bool ok = false;
    // A number is tried first, so 600 is passed on as it stands. The words bolder and lighter
    // become marker values, since their real weight depends on the inherited one, which is not
    // known here.
    const int number = weight.toInt(&ok, 10);
    if (ok)
      font->setWeight(number);
    else if (weight == QLatin1String("normal"))
      font->setWeight(400);
    else if (weight == QLatin1String("bold"))
      font->setWeight(700);
    else if (weight == QLatin1String("bolder"))
      font->setWeight(QSvgFontStyle::BOLDER);
    else if (weight == QLatin1String("lighter"))
      font->setWeight(QSvgFontStyle::LIGHTER);
  }
  if (usable(Record::FontVariant)) {
    const QStringRef variant = r.value(Record::FontVariant);
    if (variant == QLatin1String("normal"))
      font->setVariant(QFont::MixedCase);
    else if (variant == QLatin1String("small-caps"))
      font->setVariant(QFont::SmallCaps);
  }
  if (usable(Record::TextAnchor)) {
    const QStringRef anchor = r.value(Record::TextAnchor);
    if (anchor == QLatin1String("start"))
      font->setTextAnchor(Qt::AlignLeft);
    else if (anchor == QLatin1String("middle"))
      font->setTextAnchor(Qt::AlignHCenter);
    else if (anchor == QLatin1String("end"))
      font->setTextAnchor(Qt::AlignRight);
  }
  node->appendStyleProperty(font, r.id());
}

void applyTransform(QSvgNode* node, const Record& r) {
  if (!r.has(Record::Transform))
    return;
  const QTransform matrix = parseSvgTransform(r.value(Record::Transform).trimmed());
  // An identity matrix changes nothing, so no style is added for it and the node has no transform
  // to apply when drawn.
  if (!matrix.isIdentity())
    node->appendStyleProperty(new QSvgTransformStyle(matrix), r.id());
}

// Runs for every element, even one without the property: the parent's flag is copied at this
// moment, so the parent's own attributes must have been applied before its children's. A node
// without a parent is visible unless it says hidden or collapse.
void applyVisibility(QSvgNode* node, const Record& r) {
  const QStringRef value = r.value(Record::Visibility);
  if (node->parent() && (value.isEmpty() || value == QLatin1String("inherit")))
    node->setVisible(node->parent()->isVisible());
  else
    node->setVisible(value != QLatin1String("hidden") && value != QLatin1String("collapse"));
}

void applyOpacity(QSvgNode* node, const Record& r) {
  if (!r.has(Record::Opacity))
    return;
  bool ok = false;
  const qreal opacity = r.value(Record::Opacity).trimmed().toDouble(&ok);
  if (ok && std::isfinite(opacity))
    node->appendStyleProperty(new QSvgOpacityStyle(qBound(0.0, opacity, 1.0)), r.id());
}

void applyCompOp(QSvgNode* node, const Record& r) {
  const QString value = r.value(Record::CompOp).trimmed().toString();
  if (value.isEmpty())
    return;
  static const QHash<QString, QPainter::CompositionMode> modes = {
      {QStringLiteral("clear"), QPainter::CompositionMode_Clear},
      {QStringLiteral("src"), QPainter::CompositionMode_Source},
      {QStringLiteral("dst"), QPainter::CompositionMode_Destination},
      {QStringLiteral("src-over"), QPainter::CompositionMode_SourceOver},
      {QStringLiteral("dst-over"), QPainter::CompositionMode_DestinationOver},
      {QStringLiteral("src-in"), QPainter::CompositionMode_SourceIn},
      {QStringLiteral("dst-in"), QPainter::CompositionMode_DestinationIn},
      {QStringLiteral("src-out"), QPainter::CompositionMode_SourceOut},
      {QStringLiteral("dst-out"), QPainter::CompositionMode_DestinationOut},
      {QStringLiteral("src-atop"), QPainter::CompositionMode_SourceAtop},
      {QStringLiteral("dst-atop"), QPainter::CompositionMode_DestinationAtop},
      {QStringLiteral("xor"), QPainter::CompositionMode_Xor},
      {QStringLiteral("plus"), QPainter::CompositionMode_Plus},
      {QStringLiteral("multiply"), QPainter::CompositionMode_Multiply},
      {QStringLiteral("screen"), QPainter::CompositionMode_Screen},
      {QStringLiteral("overlay"), QPainter::CompositionMode_Overlay},
      {QStringLiteral("darken"), QPainter::CompositionMode_Darken},
      {QStringLiteral("lighten"), QPainter::CompositionMode_Lighten},
      {QStringLiteral("color-dodge"), QPainter::CompositionMode_ColorDodge},
      {QStringLiteral("color-burn"), QPainter::CompositionMode_ColorBurn},
      {QStringLiteral("hard-light"), QPainter::CompositionMode_HardLight},
      {QStringLiteral("soft-light"), QPainter::CompositionMode_SoftLight},
      {QStringLiteral("difference"), QPainter::CompositionMode_Difference},
      {QStringLiteral("exclusion"), QPainter::CompositionMode_Exclusion}};
  const auto found = modes.constFind(value);
  // An unknown name is logged and then drawn as src-over, QPainter's default mode. A style is
  // still appended, so the element does not take over a mode set further up.
  if (found == modes.constEnd())
    qDebug() << "Operation: " << value << " is not implemented";
  node->appendStyleProperty(
      new QSvgCompOpStyle(found == modes.constEnd() ? QPainter::CompositionMode_SourceOver : *found), r.id());
}

// Without a display value the node keeps the mode it already has. A value missing from the table
// falls back to DisplayBlock, so a misspelt keyword does not hide the element.
void applyDisplay(QSvgNode* node, const Record& r) {
  const QString value = r.value(Record::Display).trimmed().toString();
  if (value.isEmpty())
    return;
  static const QHash<QString, int> modes = {{QStringLiteral("inline"), 0},
                                            {QStringLiteral("block"), 1},
                                            {QStringLiteral("list-item"), 2},
                                            {QStringLiteral("run-in"), 3},
                                            {QStringLiteral("compact"), 4},
                                            {QStringLiteral("marker"), 5},
                                            {QStringLiteral("table"), 6},
                                            {QStringLiteral("inline-table"), 7},
                                            {QStringLiteral("table-header-group"), 9},
                                            {QStringLiteral("table-footer-group"), 10},
                                            {QStringLiteral("table-row"), 11},
                                            {QStringLiteral("table-column-group"), 12},
                                            {QStringLiteral("table-column"), 13},
                                            {QStringLiteral("table-cell"), 14},
                                            {QStringLiteral("table-caption"), 15},
                                            {QStringLiteral("none"), 16},
                                            {QStringLiteral("inherit"), 17}};
  node->setDisplayMode(modes.value(value, QSvgNode::DisplayBlock));
}

}  // namespace

// The table is built from propertyNames on the first call and then reused. The match is exact,
// including case, and PropertyCount doubles as the answer for an unknown name; callers must test
// for it before indexing _values, which has no slot there.
QSvgPresentationAttributes::Property QSvgPresentationAttributes::propertyOf(const QStringRef& name) {
  static const QHash<QString, Property> byName = [] {
    QHash<QString, Property> table;
    for (int p = 0; p < PropertyCount; ++p)
      table.insert(QLatin1String(propertyNames[p]), Property(p));
    return table;
  }();
  return byName.value(name.toString(), PropertyCount);
}

// The values are references into strings owned by the attributes or by _declarations, so the
// attributes must outlive the record and _declarations must not change once it is filled. Without
// a handler the style attribute is skipped.
QSvgPresentationAttributes::QSvgPresentationAttributes(const QXmlStreamAttributes& attributes, QSvgHandler* handler) {
  const QStringRef style = attributes.value(QLatin1String("style"));
  if (!style.isEmpty() && handler) {
    handler->splitStyleAttribute(style.toString(), &_declarations);
    // The loop variable has to be a reference: converting a QXmlStreamStringRef gives a QStringRef
    // that points at the string inside that very object, so a copy made for each round would leave
    // _values dangling. If a property is declared twice, the later one wins.
    for (const SvgStyleDeclaration& declaration : qAsConst(_declarations)) {
      const Property p = propertyOf(declaration.name);
      if (p != PropertyCount)
        _values[p] = declaration.value;
    }
  }
  // Comes after the declarations so that an attribute overwrites them: style="fill:red" with
  // fill="blue" gives blue.
  for (const QXmlStreamAttribute& attribute : attributes) {
    const QStringRef name = attribute.qualifiedName();
    const Property p = propertyOf(name);
    if (p != PropertyCount) {
      _values[p] = attribute.value();
    } else if (name == QLatin1String("id")) {
      // Overwrites an xml:id read earlier, while the branch below gives way to an id already
      // found, so a non-empty id wins whichever comes first.
      _id = attribute.value().toString();
    } else if (name == QLatin1String("xml:id") && _id.isEmpty()) {
      _id = attribute.value().toString();
    }
  }
}

QString svgElementId(const QXmlStreamAttributes& attributes) {
  const QStringRef id = attributes.value(QLatin1String("id"));
  return (id.isEmpty() ? attributes.value(QLatin1String("xml:id")) : id).toString();
}

// Sets the node's id, class and conditional lists. The result is true in every case, so it says
// nothing about whether the attributes were present or valid.
bool applySvgCoreAttributes(QSvgNode* node, const QXmlStreamAttributes& attributes) {
  QString xmlClass;
  QStringList features, extensions, languages, formats, fonts;
  for (const QXmlStreamAttribute& attribute : attributes) {
    const QStringRef name = attribute.qualifiedName();
    const QString value = attribute.value().toString();
    if (name == QLatin1String("class"))
      xmlClass = value;
    else if (name == QLatin1String("requiredFeatures"))
      features = splitSvgList(value);
    else if (name == QLatin1String("requiredExtensions"))
      extensions = splitSvgList(value);
    else if (name == QLatin1String("requiredFormats"))
      formats = splitSvgList(value);
    else if (name == QLatin1String("requiredFonts"))
      fonts = splitSvgList(value);
    else if (name == QLatin1String("systemLanguage"))
      languages = splitSvgList(value);
  }
  // The setters are called whether or not the attributes were present; an absent one passes an
  // empty list.
  node->setRequiredFeatures(features);
  node->setRequiredExtensions(extensions);
  node->setRequiredLanguages(languages);
  node->setRequiredFormats(formats);
  node->setRequiredFonts(fonts);
  node->setNodeId(svgElementId(attributes));
  node->setXmlClass(xmlClass);
  return true;
}

// Applies a finished record to the node. Like the core attributes, it returns true in every case;
// values that cannot be used are dropped or replaced inside the helpers.
bool applySvgPresentationAttributes(QSvgNode* node, const QSvgPresentationAttributes& record, QSvgHandler* handler) {
  QColor color;
  // Has to come before fill and stroke, whose colours are resolved through the same handler. If no
  // colour can be built, the handler keeps the one it has.
  if (handler && constructSvgColor(record.value(Record::Color), record.value(Record::ColorOpacity), color, handler))
    handler->replaceScopeColor(color);
  applyFill(node, record, handler);
  applyStroke(node, record, handler);
  applyFont(node, record, handler);
  applyTransform(node, record);
  // Called without a has() test in front, because an element that does not mention visibility must
  // still pick up its parent's flag.
  applyVisibility(node, record);
  applyOpacity(node, record);
  applyCompOp(node, record);
  applyDisplay(node, record);
  return true;
}

bool applySvgPresentationAttributes(QSvgNode* node, const QXmlStreamAttributes& attributes, QSvgHandler* handler) {
  // The temporary record lives until the call returns, and the attributes it refers to belong to
  // the caller, so its references stay valid throughout.
  return applySvgPresentationAttributes(node, QSvgPresentationAttributes(attributes, handler), handler);
}

}  // namespace Velk
