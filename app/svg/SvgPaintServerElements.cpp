// The paint-server elements (gradients with their stops, solid colour), SVG fonts with their
// children, and the two animation elements.
#include <QLinearGradient>
#include <QRadialGradient>
#include <cfloat>

#include "app/svg/SvgAnimatedStyles.h"
#include "app/svg/SvgElements.h"
#include "app/svg/SvgGraphics.h"
#include "app/svg/SvgHandler.h"
#include "app/svg/SvgNumbers.h"
#include "app/svg/SvgPresentationAttributes.h"
#include "app/svg/SvgStyleSelector.h"
#include "app/svg/SvgStyles.h"
#include "app/svg/SvgTinyDocument.h"
#include "app/svg/SvgValueSyntax.h"

namespace Velk {

namespace {

// Room for 4096 triples, 12288 numbers. The loop that uses it checks before each step, so the last
// step may go slightly past it.
constexpr int maxAnimationNumbers = 3 * 4096;

// The result points into the attribute list's own strings, so it must not outlive that list. A
// missing attribute reads as empty.
QStringRef paintAttribute(const QXmlStreamAttributes& attributes, const char* name) {
  return attributes.value(QLatin1String(name));
}

// The text is copied because the parser walks a bare QChar pointer: a QString ends in a null
// character, while a reference into a longer string need not.
qreal paintNumber(const QStringRef& text) {
  const QString copy = text.toString();
  const QChar* position = copy.constData();
  return parseSvgNumber(position);
}

/// A gradient coordinate: a percentage as a fraction, any other unit as its plain number.
qreal gradientCoordinate(const QStringRef& text, QSvgHandler* handler) {
  SvgLengthUnit unit;
  const qreal value = parseSvgLength(text, unit, handler);
  return unit == SvgLengthUnit::Percent ? value * 0.01 : value;
}

// Fills in what linear and radial gradients share. The order matters for the matrix: a linked
// gradient supplies one first, and the element's own gradientTransform may then replace it.
void parseSvgGradientAttributes(QSvgNode* parent, const QXmlStreamAttributes& attributes, QSvgGradientStyle* gradient,
                                QSvgHandler* handler) {
  const QString link = paintAttribute(attributes, "xlink:href").toString();
  const QStringRef transform = paintAttribute(attributes, "gradientTransform");
  const QStringRef spread = paintAttribute(attributes, "spreadMethod");
  const QStringRef units = paintAttribute(attributes, "gradientUnits");
  QColor color;
  if (constructSvgColor(paintAttribute(attributes, "color"), paintAttribute(attributes, "color-opacity"), color,
                        handler))
    handler->replaceScopeColor(color);

  QTransform matrix;
  if (!link.isEmpty()) {
    QSvgTinyDocument* document = parent ? parent->document() : nullptr;
    // Named styles are stored without the hash sign, so both "#g1" and "g1" look up "g1".
    QSvgFillStyleProperty* linked = document ? document->namedStyle(link.mid(link.startsWith('#') ? 1 : 0)) : nullptr;
    if (linked && linked->type() == GRADIENT) {
      auto* source = static_cast<QSvgGradientStyle*>(linked);
      // A source that is itself still waiting for its stops passes on its link. If A links to B
      // and B waits for C, A records C directly and does not depend on B being resolved first.
      if (!source->stopLink().isEmpty()) {
        gradient->setStopLink(source->stopLink(), handler->document());
      } else {
        gradient->qgradient()->setStops(source->qgradient()->stops());
        gradient->setGradientStopsSet(source->gradientStopsSet());
      }
      matrix = source->qmatrix();
    } else {
      // Reached when the name is not registered yet, as with a gradient defined further down, or
      // does not name a gradient. The link is kept as text with the document to look it up in.
      gradient->setStopLink(link, handler->document());
    }
  }
  // An own gradientTransform replaces the linked gradient's matrix; the two are not multiplied.
  if (!transform.isEmpty()) {
    matrix = parseSvgTransform(transform);
    gradient->setMatrix(matrix);
  } else if (!matrix.isIdentity()) {
    gradient->setMatrix(matrix);
  }
  // An absent or unknown value leaves QGradient's default, which is pad.
  if (spread == QLatin1String("pad"))
    gradient->qgradient()->setSpread(QGradient::PadSpread);
  else if (spread == QLatin1String("reflect"))
    gradient->qgradient()->setSpread(QGradient::ReflectSpread);
  else if (spread == QLatin1String("repeat"))
    gradient->qgradient()->setSpread(QGradient::RepeatSpread);
  // SVG's default for a missing gradientUnits is the bounding box, where coordinates are fractions
  // of the painted shape. Any other value leaves QGradient's logical mode, with coordinates in
  // user space.
  if (units.isEmpty() || units == QLatin1String("objectBoundingBox"))
    gradient->qgradient()->setCoordinateMode(QGradient::ObjectBoundingMode);
}

/// begin and dur in milliseconds: the begin and the end.
QPair<int, int> animationTimes(const QXmlStreamAttributes& attributes) {
  qreal factor = 1000;
  QString begin = paintAttribute(attributes, "begin").toString().trimmed();
  // "ms" is tested before "s" because it ends in "s" too. "1.5s" gives 1500 and "200ms" gives 200;
  // a bare begin counts as seconds.
  if (begin.endsWith(QLatin1String("ms"))) {
    begin.chop(2);
    factor = 1;
  } else if (begin.endsWith(QLatin1Char('s'))) {
    begin.chop(1);
  }
  const int beginMs = svgClampedInt(parseSvgNumber(begin) * factor);
  QString duration = paintAttribute(attributes, "dur").toString().trimmed();
  if (duration.endsWith(QLatin1String("ms"))) {
    duration.chop(2);
    factor = 1;
  } else if (duration.endsWith(QLatin1Char('s'))) {
    duration.chop(1);
    // Undoes the factor that a begin in milliseconds left behind: begin "200ms" with dur "2s"
    // gives 200 and 2200.
    factor = 1000;
  }
  // The sum is formed as a qreal and clamped again. Begin and duration both at the limit of
  // 536870912 add up to 1073741824, which is brought back to 536870912.
  return {beginMs, svgClampedInt(svgClampedInt(parseSvgNumber(duration) * factor) + qreal(beginMs))};
}

// Returns -1 for a repeat without end and 1 when the attribute is missing; fractions are kept.
qreal repeatCount(const QXmlStreamAttributes& attributes) {
  const QStringRef count = paintAttribute(attributes, "repeatCount");
  if (count == QLatin1String("indefinite"))
    return -1;
  return count.isEmpty() ? 1 : paintNumber(count);
}

/// Attaches a parsed animation to the element it animates.
void attachAnimation(QSvgNode* parent, QSvgStyleProperty* animation, const QXmlStreamAttributes& attributes, int end,
                     QSvgHandler* handler) {
  // Puts the finished animation into the parent's style set, which holds it from here on. The
  // callers therefore set arguments, freeze and repeat count beforehand.
  parent->appendStyleProperty(animation, svgElementId(attributes));
  if (QSvgTinyDocument* document = parent->document())
    document->setAnimated(true);
  handler->raiseAnimationEnd(end);
}

/// Appends the numbers of one list, then zeros up to three.
void parseSvgNumberTriplet(QVector<qreal>& values, const QChar*& position) {
  // "10 20" appends 10, 20, 0. A list longer than three is appended whole, and the position is
  // left where the list ended so that the caller can go on from there.
  const QVector<qreal> list = parseSvgNumberList(position);
  values += list;
  for (int i = list.size(); i < 3; ++i)
    values.append(0);
}

QVector<qreal> triplet(const QStringRef& text) {
  const QString copy = text.toString();
  const QChar* position = copy.constData();
  QVector<qreal> values;
  parseSvgNumberTriplet(values, position);
  return values;
}

}  // namespace

QSvgStyleProperty* createLinearGradientNode(QSvgNode* parent, const QXmlStreamAttributes& attributes,
                                            QSvgHandler* handler) {
  // SVG's defaults: the gradient runs from the left edge to the right edge of the box. Only
  // attributes that are present change them.
  qreal coordinates[] = {0, 0, 1, 0};
  const char* const names[] = {"x1", "y1", "x2", "y2"};
  for (int i = 0; i < 4; ++i)
    if (!paintAttribute(attributes, names[i]).isEmpty())
      coordinates[i] = gradientCoordinate(paintAttribute(attributes, names[i]), handler);
  auto* gradient = new QLinearGradient(coordinates[0], coordinates[1], coordinates[2], coordinates[3]);
  // Colour and alpha are interpolated separately, as SVG expects; Qt's default mode works on
  // premultiplied colours.
  gradient->setInterpolationMode(QGradient::ComponentInterpolation);
  auto* style = new QSvgGradientStyle(gradient);
  parseSvgGradientAttributes(parent, attributes, style, handler);
  return style;
}

QSvgStyleProperty* createRadialGradientNode(QSvgNode* parent, const QXmlStreamAttributes& attributes,
                                            QSvgHandler* handler) {
  const auto read = [&attributes](const char* name, qreal fallback) {
    const QStringRef text = paintAttribute(attributes, name);
    return text.isEmpty() ? fallback : paintNumber(text);
  };
  const qreal cx = read("cx", 0.5);
  const qreal cy = read("cy", 0.5);
  const qreal r = read("r", 0.5);
  // The focal point falls back to the centre, so cx and cy have to be read first. With cx 0.3 and
  // no fx, the focus lies at 0.3 as well.
  auto* gradient = new QRadialGradient(cx, cy, r, read("fx", cx), read("fy", cy));
  gradient->setInterpolationMode(QGradient::ComponentInterpolation);
  auto* style = new QSvgGradientStyle(gradient);
  parseSvgGradientAttributes(parent, attributes, style, handler);
  return style;
}

QSvgStyleProperty* createSolidColorNode(QSvgNode*, const QXmlStreamAttributes& attributes, QSvgHandler* handler) {
  // The specific solid-opacity wins; plain opacity is read only when it is missing. Without a
  // usable colour no style is made and the result is null.
  QStringRef opacity = paintAttribute(attributes, "solid-opacity");
  if (opacity.isEmpty())
    opacity = paintAttribute(attributes, "opacity");
  QColor color;
  if (!constructSvgColor(paintAttribute(attributes, "solid-color"), opacity, color, handler))
    return nullptr;
  return new QSvgSolidColorStyle(color);
}

QSvgStyleProperty* createFontNode(QSvgNode* parent, const QXmlStreamAttributes& attributes, QSvgHandler*) {
  const qreal advance = paintNumber(paintAttribute(attributes, "horiz-adv-x"));
  const QString id = svgElementId(attributes);
  QSvgNode* node = parent;
  // Climbs to the DOC node before anything is allocated, so a font outside a document returns null
  // with nothing to release.
  while (node && node->type() != DOC)
    node = node->parent();
  if (!node)
    return nullptr;
  auto* document = static_cast<QSvgTinyDocument*>(node);
  auto* font = new QSvgFont(advance);
  font->setFamilyName(id);
  // The style holds the font before the document may be asked, so it is never dropped early.
  auto* style = new QSvgFontStyle(font, document);
  // The first font registered under an id keeps it; a later one with the same id still gets its
  // style but is not added.
  if (!id.isEmpty() && !document->svgFont(id))
    document->addSvgFont(font);
  return style;
}

namespace {

/// The font a font child belongs to, or null when the paint server is not a font.
QSvgFontStyle* fontStyle(QSvgStyleProperty* server) {
  return server && server->type() == FONT ? static_cast<QSvgFontStyle*>(server) : nullptr;
}

// Registers the font under its current family name, so callers set the name first. A nameless font
// is skipped, and a family that is already taken keeps its first font.
void registerFamily(QSvgFontStyle* style) {
  QSvgFont* font = style->svgFont();
  QSvgTinyDocument* document = style->document();
  if (font && document && !font->familyName().isEmpty() && !document->svgFont(font->familyName()))
    document->addSvgFont(font);
}

}  // namespace

// Adds one stop to the gradient being built. Style sheet declarations are merged with the stop's
// attributes first, then the offset is adjusted so that stops keep document order, and the colour
// goes in last. Anything but a gradient is refused.
bool parseStopElement(QSvgStyleProperty* server, const QXmlStreamAttributes& attributes, QSvgHandler* handler) {
  if (!server || server->type() != GRADIENT)
    return false;
  auto* gradientStyle = static_cast<QSvgGradientStyle*>(server);
  QXmlStreamAttributes merged = attributes;
  if (QSvgStyleSelector* selector = handler->styleSelector(); selector && !selector->styleSheets.isEmpty()) {
    // A stop has no node of its own, so a temporary one carries its id and class for the selector
    // to match against.
    QSvgAnimation placeholder(nullptr);
    placeholder.setNodeId(svgElementId(attributes));
    placeholder.setXmlClass(paintAttribute(attributes, "class").toString());
    for (const QCss::Declaration& declaration : handler->styleDeclarationsFor(&placeholder)) {
      // Only declarations with exactly one value can be turned into a plain attribute text.
      if (declaration.d->property.isEmpty() || declaration.d->values.size() != 1)
        continue;
      const QCss::Value& value = declaration.d->values.first();
      const QString text = value.type == QCss::Value::Uri ? QStringLiteral("url(") + value.toString() + QLatin1Char(')')
                                                          : value.toString();
      // Written as an unqualified attribute, so that the record below reads sheet values and the
      // element's own attributes in the same way.
      merged.append(QString(), declaration.d->property, text);
    }
  }
  const QSvgPresentationAttributes record(merged, handler);
  SvgLengthUnit unit;
  bool ok = false;
  // Percentages become fractions, so "25%" gives 0.25; an offset that cannot be read counts as 0.
  qreal offset = parseSvgLength(record.value(QSvgPresentationAttributes::Offset), unit, handler, &ok);
  if (unit == SvgLengthUnit::Percent)
    offset *= 0.01;
  if (!ok)
    offset = 0;
  // Needs a named variable in this scope, because colorText may point into it until the colour has
  // been built.
  const QString black = QStringLiteral("#000000");
  QStringRef colorText = record.value(QSvgPresentationAttributes::StopColor);
  if (colorText.isEmpty())
    colorText = QStringRef(&black);
  QColor color;
  constructSvgColor(colorText, record.value(QSvgPresentationAttributes::StopOpacity), color, handler);

  QGradient* gradient = gradientStyle->qgradient();
  offset = qBound(0.0, offset, 1.0);
  if (gradientStyle->gradientStopsSet()) {
    QGradientStops stops = gradient->stops();
    // Stops must keep rising. QGradient replaces a stop set at an existing position, so a second
    // stop at 0.5 is nudged just past the first and makes a hard edge; one at 0.3 after 0.5 lands
    // there as well.
    if (!stops.isEmpty() && offset <= stops.last().first)
      offset = stops.last().first + FLT_EPSILON;
    // Only the nudge can lead past 1, so there is at least one stop. With stops at 0, 1 and 1, the
    // second moves to just below 1 and the third takes 1. A fourth at 1 finds that place taken and
    // replaces the third, so the first and last colours at the edge survive.
    if (offset > 1) {
      if (stops.size() == 1 || stops.at(stops.size() - 2).first < 1.0 - FLT_EPSILON) {
        stops.last().first = 1.0 - FLT_EPSILON;
        gradient->setStops(stops);
      }
      offset = 1;
    }
  }
  gradient->setColorAt(offset, color);
  // Tells the next stop that the list now holds real stops it has to follow.
  gradientStyle->setGradientStopsSet(true);
  return true;
}

bool parseFontFaceElement(QSvgStyleProperty* server, const QXmlStreamAttributes& attributes, QSvgHandler*) {
  QSvgFontStyle* style = fontStyle(server);
  if (!style || !style->svgFont())
    return false;
  const QString family = paintAttribute(attributes, "font-family").toString();
  qreal unitsPerEm = paintNumber(paintAttribute(attributes, "units-per-em"));
  // SVG's default em size stands in for 0.
  if (unitsPerEm == 0)
    unitsPerEm = 1000;
  if (!family.isEmpty())
    style->svgFont()->setFamilyName(family);
  style->svgFont()->setUnitsPerEm(unitsPerEm);
  // Comes after the renaming, so that the font is found under the family from font-face and not
  // just under its id.
  registerFamily(style);
  return true;
}

bool parseFontFaceNameElement(QSvgStyleProperty* server, const QXmlStreamAttributes& attributes, QSvgHandler*) {
  QSvgFontStyle* style = fontStyle(server);
  if (!style || !style->svgFont())
    return false;
  const QString name = paintAttribute(attributes, "name").toString();
  if (!name.isEmpty())
    style->svgFont()->setFamilyName(name);
  registerFamily(style);
  return true;
}

bool parseGlyphElement(QSvgStyleProperty* server, const QXmlStreamAttributes& attributes, QSvgHandler* handler) {
  QSvgFontStyle* style = fontStyle(server);
  if (!style || !style->svgFont())
    return false;
  const QStringRef unicode = paintAttribute(attributes, "unicode");
  // A glyph is stored under a single QChar, the first of the unicode text; without that attribute
  // the key is character 0.
  const QChar character = unicode.isEmpty() ? QChar(0) : unicode.at(0);
  const QStringRef advance = paintAttribute(attributes, "horiz-adv-x");
  QPainterPath outline;
  // Glyph outlines are filled by the nonzero rule, whereas a QPainterPath starts out with
  // odd-even.
  outline.setFillRule(Qt::WindingFill);
  // The outline is capped at maxShapePoints, and its element count is then reported to the
  // handler, which sees the points of every glyph parsed.
  parseSvgPathData(paintAttribute(attributes, "d"), outline, QSvgHandler::maxShapePoints);
  handler->countGlyphPoints(outline.elementCount());
  // An advance of -1 marks a glyph that gives none of its own.
  style->svgFont()->addGlyph(character, outline, advance.isEmpty() ? -1 : paintNumber(advance));
  return true;
}

// Reports success without touching the paint server, so such a child is accepted and has no
// effect.
bool parseSkippedPaintServerChild(QSvgStyleProperty*, const QXmlStreamAttributes&, QSvgHandler*) {
  return true;
}

bool parseAnimateColorElement(QSvgNode* parent, const QXmlStreamAttributes& attributes, QSvgHandler* handler) {
  if (!parent)
    return false;
  QList<QColor> colors;
  const QStringRef values = paintAttribute(attributes, "values");
  // Adds one entry per text whether or not the colour resolves, so the colours stay in step with
  // the listed values. Without values, from and to give exactly two entries.
  const auto append = [&colors, handler](const QStringRef& text) {
    QColor color;
    resolveSvgColor(text, color, handler);
    colors.append(color);
  };
  if (values.isEmpty()) {
    append(paintAttribute(attributes, "from"));
    append(paintAttribute(attributes, "to"));
  } else {
    for (const QStringRef& part : values.split(QLatin1Char(';')))
      append(part);
  }
  const QPair<int, int> times = animationTimes(attributes);
  auto* animation = new QSvgAnimateColor(times.first, times.second, 0);
  // The first argument tells a fill animation from one of any other attribute.
  animation->setArgs(paintAttribute(attributes, "attributeName") == QLatin1String("fill"), colors);
  animation->setFreeze(paintAttribute(attributes, "fill") == QLatin1String("freeze"));
  animation->setRepeatCount(repeatCount(attributes));
  attachAnimation(parent, animation, attributes, times.second, handler);
  return true;
}

// Collects the key values as triples from values, from and to, from and by, or by alone, in that
// order of preference. An element with none of these, or with an unknown type, is refused.
bool parseAnimateTransformElement(QSvgNode* parent, const QXmlStreamAttributes& attributes, QSvgHandler* handler) {
  if (!parent)
    return false;
  const QStringRef type = paintAttribute(attributes, "type");
  const QStringRef values = paintAttribute(attributes, "values");
  const QStringRef from = paintAttribute(attributes, "from");
  const QStringRef to = paintAttribute(attributes, "to");
  const QStringRef by = paintAttribute(attributes, "by");
  auto additive = paintAttribute(attributes, "additive") == QLatin1String("sum") ? QSvgAnimateTransform::SUM
                                                                                 : QSvgAnimateTransform::REPLACE;
  QVector<qreal> numbers;
  if (!values.isEmpty()) {
    const QString text = values.toString();
    const QChar* position = text.constData();
    const QChar* end = position + text.size();
    // Each step appends at least a triple; a bound keeps a long junk text from growing it without end.
    while (numbers.size() < maxAnimationNumbers) {
      parseSvgNumberTriplet(numbers, position);
      if (position >= end)
        break;
      // Steps over the separator that ended the list: "0 0;10 20" gives 0, 0, 0 and then 10, 20,
      // 0.
      ++position;
    }
  } else if (!from.isEmpty() && !to.isEmpty()) {
    numbers = triplet(from) + triplet(to);
  } else if (!from.isEmpty() && !by.isEmpty()) {
    numbers = triplet(from) + triplet(by);
    // Turns the relative by into an end value: from "10" and by "5" give 10, 0, 0 and 15, 0, 0.
    for (int i = numbers.size() - 3; i < numbers.size(); ++i)
      numbers[i] += numbers[i - 3];
  } else if (!by.isEmpty()) {
    // A lone by is relative to the element's present transform, so it starts at zero and is summed
    // whatever the additive attribute says.
    additive = QSvgAnimateTransform::SUM;
    numbers = QVector<qreal>{0, 0, 0} + triplet(by);
  } else {
    return false;
  }
  static const char* const types[] = {"translate", "scale", "rotate", "skewX", "skewY"};
  // 0 means no match; otherwise the number is the position in the table plus one and is cast to
  // TransformType below, so the table's order must follow that enum.
  int kind = 0;
  for (int i = 0; i < 5 && kind == 0; ++i)
    if (type == QLatin1String(types[i]))
      kind = i + 1;
  // Checked before the animation is created, so a refused element leaves nothing allocated.
  if (kind == 0)
    return false;
  const QPair<int, int> times = animationTimes(attributes);
  auto* animation = new QSvgAnimateTransform(times.first, times.second, 0);
  animation->setArgs(QSvgAnimateTransform::TransformType(kind), additive, numbers);
  animation->setFreeze(paintAttribute(attributes, "fill") == QLatin1String("freeze"));
  animation->setRepeatCount(repeatCount(attributes));
  attachAnimation(parent, animation, attributes, times.second, handler);
  return true;
}

}  // namespace Velk
