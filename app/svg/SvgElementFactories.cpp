// The node factories of the containers, shapes, images, text and use elements.
#include <QBuffer>
#include <QDebug>
#include <QImageReader>

#include "app/svg/SvgElements.h"
#include "app/svg/SvgGraphics.h"
#include "app/svg/SvgHandler.h"
#include "app/svg/SvgNumbers.h"
#include "app/svg/SvgResourceFiles.h"
#include "app/svg/SvgText.h"
#include "app/svg/SvgTinyDocument.h"
#include "app/svg/SvgValueSyntax.h"

namespace Velk {

namespace {

/// Images larger than this on a side are refused before they are decoded.
constexpr int maxImageSide = 8192;

// The result points into the attributes' own text and must not outlive it; an absent attribute
// gives an empty reference, which the isEmpty tests below rely on.
QStringRef attribute(const QXmlStreamAttributes& attributes, const char* name) {
  return attributes.value(QLatin1String(name));
}

qreal number(const QXmlStreamAttributes& attributes, const char* name) {
  // The string needs a name of its own, because the parser reads through a raw pointer into its
  // characters.
  const QString text = attribute(attributes, name).toString();
  const QChar* position = text.constData();
  return parseSvgNumber(position);
}

// Returns the number as written and drops its unit, so a caller that needs pixels has to use
// pixelLength instead.
qreal length(const QXmlStreamAttributes& attributes, const char* name, QSvgHandler* handler) {
  SvgLengthUnit unit;
  return parseSvgLength(attribute(attributes, name), unit, handler);
}

qreal pixelLength(const QXmlStreamAttributes& attributes, const char* name, QSvgHandler* handler) {
  SvgLengthUnit unit;
  const qreal value = parseSvgLength(attribute(attributes, name), unit, handler);
  return svgLengthToPixels(value, unit);
}

QPolygonF points(const QXmlStreamAttributes& attributes) {
  const QString text = attribute(attributes, "points").toString();
  const QChar* position = text.constData();
  const QVector<qreal> numbers = parseSvgNumberList(position);
  QPolygonF polygon;
  polygon.reserve(numbers.size() / 2);
  // Pairs the numbers up and ignores an odd one at the end: 1 2 3 4 5 gives the points (1, 2) and
  // (3, 4).
  for (int i = 0; i + 1 < numbers.size(); i += 2)
    polygon.append(QPointF(numbers.at(i), numbers.at(i + 1)));
  return polygon;
}

/// Reads an image, refusing one whose header gives a side over the limit.
QImage readImage(QIODevice* device) {
  QImageReader reader(device);
  const QSize size = reader.size();
  // QImageReader gives an invalid size of -1 by -1 when the header doesn't tell it, which passes
  // this test; the decoded image is therefore measured again below. A side of exactly 8192 is
  // accepted.
  if (size.width() > maxImageSide || size.height() > maxImageSide)
    return QImage();
  QImage image = reader.read();
  if (image.width() > maxImageSide || image.height() > maxImageSide)
    return QImage();
  return image;
}

}  // namespace

// Sets the document's size from width and height, and its view box from viewBox or, failing that,
// from the size. Without a usable viewBox, and with either side missing or 0, no view box is set
// here.
QSvgNode* createSvgNode(QSvgNode* parent, const QXmlStreamAttributes& attributes, QSvgHandler* handler) {
  auto* document = new QSvgTinyDocument(parent);
  const QStringRef widthText = attribute(attributes, "width");
  const QStringRef heightText = attribute(attributes, "height");
  const QStringRef viewBoxText = attribute(attributes, "viewBox");
  SvgLengthUnit unit = SvgLengthUnit::Px;
  qreal width = 0;
  qreal height = 0;
  if (!widthText.isEmpty()) {
    width = parseSvgLength(widthText, unit, handler);
    // Points are stored unconverted in the document; other units go through svgLengthToPixels
    // first.
    if (unit != SvgLengthUnit::Pt)
      width = svgLengthToPixels(width, unit);
    document->setWidth(svgClampedInt(width), unit == SvgLengthUnit::Percent);
  }
  if (!heightText.isEmpty()) {
    height = parseSvgLength(heightText, unit, handler);
    if (unit != SvgLengthUnit::Pt)
      height = svgLengthToPixels(height, unit);
    document->setHeight(svgClampedInt(height), unit == SvgLengthUnit::Percent);
  }
  QStringList parts;
  if (!viewBoxText.isEmpty()) {
    QString text = viewBoxText.toString();
    // Turns white space into commas so that one split handles both separators; with empty parts
    // skipped, "0 0, 100  50" still gives four parts.
    for (QChar& c : text)
      if (c == QLatin1Char(' ') || c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char('\t'))
        c = QLatin1Char(',');
    parts = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
  }
  // A viewBox with any other number of parts is ignored, and the width and height take over.
  if (parts.size() == 4) {
    qreal box[4];
    for (int i = 0; i < 4; ++i) {
      SvgLengthUnit ignored;
      box[i] = parseSvgLength(parts.at(i).trimmed(), ignored, handler);
    }
    document->setViewBox(QRectF(box[0], box[1], box[2], box[3]));
  } else if (width != 0 && height != 0) {
    // Lengths in points were left unconverted above, but the view box needs pixels: both sides are
    // converted here, after the document has stored its size.
    if (unit == SvgLengthUnit::Pt) {
      width = svgLengthToPixels(width, SvgLengthUnit::Pt);
      height = svgLengthToPixels(height, SvgLengthUnit::Pt);
    }
    document->setViewBox(QRectF(0, 0, width, height));
  }
  // Comes last, so the lengths above were parsed while the handler still had its earlier default
  // unit.
  handler->setDefaultLengthUnit(SvgLengthUnit::Px);
  return document;
}

QSvgNode* createGNode(QSvgNode* parent, const QXmlStreamAttributes&, QSvgHandler*) {
  return new QSvgG(parent);
}

QSvgNode* createDefsNode(QSvgNode* parent, const QXmlStreamAttributes&, QSvgHandler*) {
  return new QSvgDefs(parent);
}

QSvgNode* createSwitchNode(QSvgNode* parent, const QXmlStreamAttributes&, QSvgHandler*) {
  return new QSvgSwitch(parent);
}

QSvgNode* createCircleNode(QSvgNode* parent, const QXmlStreamAttributes& attributes, QSvgHandler*) {
  const qreal cx = number(attributes, "cx");
  const qreal cy = number(attributes, "cy");
  const qreal r = number(attributes, "r");
  // The shape is kept as its bounding box: centre (50, 50) with r 10 becomes a square of side 20
  // at (40, 40).
  return new QSvgCircle(parent, QRectF(cx - r, cy - r, 2 * r, 2 * r));
}

QSvgNode* createEllipseNode(QSvgNode* parent, const QXmlStreamAttributes& attributes, QSvgHandler*) {
  const qreal cx = number(attributes, "cx");
  const qreal cy = number(attributes, "cy");
  const qreal rx = number(attributes, "rx");
  const qreal ry = number(attributes, "ry");
  return new QSvgEllipse(parent, QRectF(cx - rx, cy - ry, 2 * rx, 2 * ry));
}

QSvgNode* createLineNode(QSvgNode* parent, const QXmlStreamAttributes& attributes, QSvgHandler*) {
  return new QSvgLine(parent, QLineF(number(attributes, "x1"), number(attributes, "y1"), number(attributes, "x2"),
                                     number(attributes, "y2")));
}

QSvgNode* createRectNode(QSvgNode* parent, const QXmlStreamAttributes& attributes, QSvgHandler* handler) {
  const qreal x = number(attributes, "x");
  const qreal y = number(attributes, "y");
  const qreal width = pixelLength(attributes, "width", handler);
  const qreal height = pixelLength(attributes, "height", handler);
  qreal rx = number(attributes, "rx");
  qreal ry = number(attributes, "ry");
  if (rx > width / 2)
    rx = width / 2;
  if (ry > height / 2)
    ry = height / 2;
  // Tests the text rather than the number, so an explicit rx of 0 counts as given and isn't
  // replaced by ry. A radius given alone serves for both axes.
  const bool hasRx = !attribute(attributes, "rx").isEmpty();
  const bool hasRy = !attribute(attributes, "ry").isEmpty();
  if (!hasRy && hasRx)
    ry = rx;
  else if (!hasRx && hasRy)
    rx = ry;
  // A side of 0 has no corner to round: radii 0 rather than a division by 0.
  const int rxPercent = width == 0 ? 0 : svgClampedInt(rx * (100 / (width / 2)));
  // QSvgRect draws its corners with Qt::RelativeSize, where a radius is a percentage of half the
  // side: height 50 and ry 5 give 5 * (100 / 25) = 20.
  const int ryPercent = height == 0 ? 0 : svgClampedInt(ry * (100 / (height / 2)));
  return new QSvgRect(parent, QRectF(x, y, width, height), rxPercent, ryPercent);
}

QSvgNode* createPolygonNode(QSvgNode* parent, const QXmlStreamAttributes& attributes, QSvgHandler*) {
  return new QSvgPolygon(parent, points(attributes));
}

QSvgNode* createPolylineNode(QSvgNode* parent, const QXmlStreamAttributes& attributes, QSvgHandler*) {
  return new QSvgPolyline(parent, points(attributes));
}

QSvgNode* createPathNode(QSvgNode* parent, const QXmlStreamAttributes& attributes, QSvgHandler*) {
  QPainterPath path;
  // Just a starting value, since QSvgPath::draw sets the rule from the paint state before it
  // draws.
  path.setFillRule(Qt::WindingFill);
  // The last argument hands the parser the handler's limit on points for a shape.
  parseSvgPathData(attribute(attributes, "d"), path, QSvgHandler::maxShapePoints);
  return new QSvgPath(parent, path);
}

QSvgNode* createImageNode(QSvgNode* parent, const QXmlStreamAttributes& attributes, QSvgHandler* handler) {
  const qreal x = number(attributes, "x");
  const qreal y = number(attributes, "y");
  const qreal width = pixelLength(attributes, "width", handler);
  const qreal height = pixelLength(attributes, "height", handler);
  const QString href = attribute(attributes, "xlink:href").toString().trimmed();
  QImage image;
  if (href.startsWith(QLatin1String("data"))) {
    // The payload starts 7 characters on, past "base64,": in "data:image/png;base64,..." the
    // marker is at 15 and the data at 22. Inline data without the marker leaves the image null.
    const int base64 = href.lastIndexOf(QLatin1String("base64,"));
    if (base64 < 0) {
      qDebug("QSvgHandler::createImageNode: Unrecognized inline image format!");
    } else {
      QByteArray bytes = QByteArray::fromBase64(href.mid(base64 + 7).toLatin1());
      // The buffer reads from bytes without owning it, so bytes has to be declared first and
      // outlive it.
      QBuffer buffer(&bytes);
      buffer.open(QIODevice::ReadOnly);
      image = readImage(&buffer);
    }
  } else {
    // Any other reference is taken as a file, resolved against the handler's resource folder. An
    // empty path or a file that won't open leaves the image null.
    const QString path = svgConfinedFilePath(href, handler->resourceFolder());
    if (!path.isEmpty()) {
      QFile file(path);
      if (file.open(QIODevice::ReadOnly))
        image = readImage(&file);
    }
  }
  // Every failure above ends here, and the element then makes no node.
  if (image.isNull()) {
    qDebug() << "couldn't create image from " << href;
    return nullptr;
  }
  // Premultiplied alpha is the form that Qt's raster painting handles fastest, so the conversion
  // is paid once here instead of at each draw.
  if (image.format() == QImage::Format_ARGB32)
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  // A width or height that comes to 0 is replaced with the image's own in the QSvgImage
  // constructor.
  return new QSvgImage(parent, image,
                       QRect(svgClampedInt(x), svgClampedInt(y), svgClampedInt(width), svgClampedInt(height)));
}

QSvgNode* createTextNode(QSvgNode* parent, const QXmlStreamAttributes& attributes, QSvgHandler* handler) {
  return new QSvgText(parent, QPointF(length(attributes, "x", handler), length(attributes, "y", handler)));
}

QSvgNode* createTextAreaNode(QSvgNode* parent, const QXmlStreamAttributes& attributes, QSvgHandler* handler) {
  // The cast holds because createTextNode returns a QSvgText in every case; a change there must
  // keep this true.
  auto* text = static_cast<QSvgText*>(createTextNode(parent, attributes, handler));
  text->setTextArea(QSizeF(length(attributes, "width", handler), length(attributes, "height", handler)));
  return text;
}

QSvgNode* createTspanNode(QSvgNode* parent, const QXmlStreamAttributes&, QSvgHandler*) {
  auto* tspan = new QSvgTspan(parent, true);
  tspan->setWhitespaceMode(QSvgText::Default);
  return tspan;
}

QSvgNode* createUseNode(QSvgNode* parent, const QXmlStreamAttributes& attributes, QSvgHandler* handler) {
  // Drops the leading "#", so "#a" looks up "a". An xlink:href that is missing or holds a lone "#"
  // falls back to the plain href.
  QString link = attribute(attributes, "xlink:href").toString().mid(1);
  if (link.isEmpty())
    link = attribute(attributes, "href").toString().mid(1);
  QSvgNode* linked = nullptr;
  // The lookup runs just for parents whose type is not above SWITCH in the type enumeration, so
  // the order of that enumeration matters here. For other parents linked stays null.
  if (parent && parent->type() <= SWITCH)
    if (QSvgTinyDocument* document = parent->document())
      linked = document->namedNode(link);
  // Parent can be used without a null test here, since linked is set only when there is a parent.
  if (!linked || parent->isSelfOrAncestor(linked)) {
    qWarning("link %s hasn't been detected!", qPrintable(link));
    return nullptr;
  }
  // Stays at the origin when neither x nor y is given, and QSvgUse::draw then skips its
  // translation.
  QPointF start;
  if (attributes.hasAttribute(QLatin1String("x")) || attributes.hasAttribute(QLatin1String("y")))
    start = QPointF(pixelLength(attributes, "x", handler), pixelLength(attributes, "y", handler));
  return new QSvgUse(start, parent, linked);
}

QSvgNode* createNothing(QSvgNode*, const QXmlStreamAttributes&, QSvgHandler*) {
  return nullptr;
}

bool parseTbreakElement(QSvgNode* parent, const QXmlStreamAttributes&, QSvgHandler*) {
  // The type test also guards the cast below: text areas are QSvgText nodes, as createTextAreaNode
  // makes them.
  if (!parent || parent->type() != TEXTAREA)
    return false;
  static_cast<QSvgText*>(parent)->addLineBreak();
  return true;
}

bool parseSkippedElement(QSvgNode*, const QXmlStreamAttributes&, QSvgHandler*) {
  return true;
}

}  // namespace Velk
