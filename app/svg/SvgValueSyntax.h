#pragma once
// The readers of SVG attribute values: numbers, lengths with units, number lists, colours,
// paint-server urls, transform lists and path data. None of them reports anything: a value that
// does not fit yields a default or what was read before the fault.

#include <QColor>
#include <QString>
#include <QStringList>
#include <QStringRef>
#include <QTransform>
#include <QVarLengthArray>
#include <QVector>
#include <climits>

class QPainterPath;

namespace Velk {

class QSvgHandler;

enum class SvgLengthUnit { Percent, Px, Pc, Pt, Mm, Cm, In };

/// The numbers of one list, eight of them without allocating.
using SvgNumberArray = QVarLengthArray<qreal, 8>;

/// Reads one number and moves past it. Only a lowercase e starts an exponent; a non-finite result
/// reads 0.
qreal parseSvgNumber(const QChar*& position);
/// One number from the start of the text; ok only when it took the whole text.
qreal parseSvgNumber(const QStringRef& text, bool* ok = nullptr);
qreal parseSvgNumber(const QString& text, bool* ok = nullptr);
/// A number with an optional unit suffix (the handler's default unit without one).
qreal parseSvgLength(const QString& text, SvgLengthUnit& unit, const QSvgHandler* handler, bool* ok = nullptr);
qreal parseSvgLength(const QStringRef& text, SvgLengthUnit& unit, const QSvgHandler* handler, bool* ok = nullptr);
/// pt, mm, cm and in to pixels at 90 per inch; px, pc and percent are returned unchanged.
qreal svgLengthToPixels(qreal value, SvgLengthUnit unit);

QVector<qreal> parseSvgNumberList(const QChar*& position);
void parseSvgNumberList(const QChar*& position, SvgNumberArray& values);
/// A number list whose numbers may each be followed by "%".
QVector<qreal> parseSvgPercentageList(const QChar*& position);
/// Splits at commas, drops empty parts, keeps the parts untrimmed.
QStringList splitSvgList(const QString& text);

/// A colour value; on failure the colour is left unchanged.
bool resolveSvgColor(const QStringRef& value, QColor& color, const QSvgHandler* handler);
/// A colour with its opacity (alpha 1 when the opacity is not a whole number).
bool constructSvgColor(const QStringRef& value, const QStringRef& opacity, QColor& color, const QSvgHandler* handler);
/// The id of a paint-server reference, given the text after "url".
QString idFromSvgUrl(const QString& text);
/// A transform list; the items before a malformed one.
QTransform parseSvgTransform(const QStringRef& value);
/// Path data into the path; false when an unknown command letter stopped it, or when the path grew
/// past maxElements elements (it then holds a few more than that).
bool parseSvgPathData(const QStringRef& value, QPainterPath& path, int maxElements = INT_MAX);
/// Appends an elliptical arc from the path's current point as cubic curves (at most four).
void appendSvgArc(QPainterPath& path, qreal rx, qreal ry, qreal xAxisRotation, int largeArcFlag, int sweepFlag, qreal x,
                  qreal y, qreal currentX, qreal currentY);

}  // namespace Velk
