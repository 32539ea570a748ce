/*
 * Turns the text of SVG attributes into numbers, lengths, colours, transforms and path elements.
 * The low-level readers share a cursor into NUL-terminated QString data and leave it just past
 * what they took, so the caller goes on from there; views are copied into a QString before a
 * cursor runs over them. Transform and path reading alternate between recognising a keyword or
 * letter and handing the cursor to a list reader, then act on how many numbers came back.
 */
#include "app/svg/SvgValueSyntax.h"

#include <QPainterPath>
#include <charconv>
#include <cmath>

#include "app/svg/SvgHandler.h"
#include "app/svg/SvgNumbers.h"

namespace Velk {

namespace {

bool isDigit(QChar c) {
  return c.unicode() >= '0' && c.unicode() <= '9';
}

// parseSvgNumber takes at least one character wherever this is true, even from a lone "-" or ".",
// so the list loops that test it first come to an end.
bool startsNumber(QChar c) {
  return isDigit(c) || c == QLatin1Char('-') || c == QLatin1Char('+') || c == QLatin1Char('.');
}

const QChar* skipSpace(const QChar* position, const QChar* end) {
  while (position != end && position->isSpace())
    ++position;
  return position;
}

/// The reading position stops at a NUL character as at the end: attribute texts never hold one
/// and the readers below work on QString data, which is NUL-terminated.
bool atEnd(const QChar* position) {
  return position->isNull();
}

}  // namespace

// Copies one number into a char buffer while moving the cursor, then converts the buffer. No end
// is passed, so the text's closing NUL is what stops the digit loops. At a character that fits no
// part of a number it returns 0 and leaves the cursor alone.
qreal parseSvgNumber(const QChar*& position) {
  constexpr int capacity = 255;
  char buffer[capacity + 1];
  int length = 0;
  bool exponent = false;
  // Refuses once 255 characters are stored and leaves the cursor in place, which ends the digit
  // loops and keeps the last element free for the NUL.
  const auto take = [&](QChar c) {
    if (length == capacity)
      return false;
    buffer[length++] = static_cast<char>(c.unicode());
    ++position;
    return true;
  };
  if (*position == QLatin1Char('-')) {
    take(*position);
  } else if (*position == QLatin1Char('+')) {
    // The plus is not stored, because std::from_chars accepts a leading minus but no leading plus.
    ++position;
  }
  while (isDigit(*position) && take(*position)) {
  }
  if (*position == QLatin1Char('.') && take(*position)) {
    while (isDigit(*position) && take(*position)) {
    }
  }
  if (*position == QLatin1Char('e') && take(*position)) {
    exponent = true;
    if (*position == QLatin1Char('-') || *position == QLatin1Char('+'))
      take(*position);
    while (isDigit(*position) && take(*position)) {
    }
  }
  buffer[length] = '\0';

  // Nine characters hold at most nine digits, which fit qint64 and convert to qreal exactly.
  // "-1.25" gives integer 125 and divisor 100, so 1.25, and the sign is put back last.
  if (!exponent && length < 10) {
    // Short numbers skip the C library: the digits form one integer, scaled by the point.
    qint64 integer = 0;
    qint64 divisor = 1;
    bool negative = false;
    bool afterPoint = false;
    for (int i = 0; i < length; ++i) {
      const char c = buffer[i];
      if (c == '-') {
        negative = true;
      } else if (c == '.') {
        afterPoint = true;
      } else {
        integer = integer * 10 + (c - '0');
        if (afterPoint)
          divisor *= 10;
      }
    }
    const qreal value = qreal(integer) / qreal(divisor);
    return negative ? -value : value;
  }
  // Locale-independent; a value out of range (1e999) leaves 0.
  double value = 0;
  std::from_chars(buffer, buffer + length, value);
  return std::isfinite(value) ? value : 0;
}

// The copy ends in its own NUL; a view of the "12" in "1234" would otherwise be read on into the
// digits behind it.
qreal parseSvgNumber(const QStringRef& text, bool* ok) {
  const QString copy = text.toString();
  return parseSvgNumber(copy, ok);
}

qreal parseSvgNumber(const QString& text, bool* ok) {
  const QChar* position = text.constData();
  const qreal value = parseSvgNumber(position);
  // "12px" returns 12 with ok false, since the cursor stops at the p.
  if (ok)
    *ok = position == text.constData() + text.size();
  return value;
}

// Cuts one known suffix off and reads the rest as a number. The unit is written even when ok comes
// back false, and is Px without a suffix or handler. An unknown suffix stays in the text, so "5Q"
// yields 5 in the default unit with ok false.
qreal parseSvgLength(const QStringRef& text, SvgLengthUnit& unit, const QSvgHandler* handler, bool* ok) {
  QStringRef number = text.trimmed();
  unit = handler ? handler->defaultLengthUnit() : SvgLengthUnit::Px;
  static const struct {
    const char* suffix;
    SvgLengthUnit unit;
  } suffixes[] = {{"%", SvgLengthUnit::Percent}, {"px", SvgLengthUnit::Px}, {"pc", SvgLengthUnit::Pc},
                  {"pt", SvgLengthUnit::Pt},     {"mm", SvgLengthUnit::Mm}, {"cm", SvgLengthUnit::Cm},
                  {"in", SvgLengthUnit::In}};
  for (const auto& entry : suffixes) {
    const QLatin1String suffix(entry.suffix);
    if (number.endsWith(suffix)) {
      unit = entry.unit;
      number.chop(suffix.size());
      break;
    }
  }
  return parseSvgNumber(number, ok);
}

qreal parseSvgLength(const QString& text, SvgLengthUnit& unit, const QSvgHandler* handler, bool* ok) {
  return parseSvgLength(QStringRef(&text), unit, handler, ok);
}

// The factors follow from 90 pixels per inch: 90 / 72 = 1.25 for a point, 90 / 25.4 = 3.543307 for
// a millimetre.
qreal svgLengthToPixels(qreal value, SvgLengthUnit unit) {
  switch (unit) {
    case SvgLengthUnit::Pt:
      return value * 1.25;
    case SvgLengthUnit::Mm:
      return value * 3.543307;
    case SvgLengthUnit::Cm:
      return value * 35.43307;
    case SvgLengthUnit::In:
      return value * 90;
    default:
      return value;
  }
}

namespace {

/// The number-list grammar; `percent` also skips one "%" after each number.
template <typename Sink>
void readNumberList(const QChar*& position, bool percent, Sink&& append) {
  const auto skip = [&position]() {
    while (!atEnd(position) && position->isSpace())
      ++position;
  };
  skip();
  // Separators are optional and one comma at most is taken after a number: "10-5" gives 10 and -5,
  // while "1,,2" gives 1 and leaves the cursor on the second comma.
  while (startsNumber(*position)) {
    append(parseSvgNumber(position));
    skip();
    if (percent && *position == QLatin1Char('%')) {
      ++position;
      skip();
    }
    if (*position == QLatin1Char(','))
      ++position;
    skip();
  }
}

}  // namespace

QVector<qreal> parseSvgNumberList(const QChar*& position) {
  QVector<qreal> values;
  values.reserve(32);
  readNumberList(position, false, [&values](qreal value) { values.append(value); });
  return values;
}

// Clearing comes first because the transform and path loops pass the same array for each item and
// go by its size.
void parseSvgNumberList(const QChar*& position, SvgNumberArray& values) {
  values.clear();
  readNumberList(position, false, [&values](qreal value) { values.append(value); });
}

QVector<qreal> parseSvgPercentageList(const QChar*& position) {
  QVector<qreal> values;
  values.reserve(32);
  readNumberList(position, true, [&values](qreal value) { values.append(value); });
  return values;
}

QStringList splitSvgList(const QString& text) {
  return text.split(QLatin1Char(','), Qt::SkipEmptyParts);
}

namespace {

int hexValue(QChar c) {
  const ushort u = c.unicode();
  if (u >= '0' && u <= '9')
    return u - '0';
  if (u >= 'a' && u <= 'f')
    return u - 'a' + 10;
  if (u >= 'A' && u <= 'F')
    return u - 'A' + 10;
  return -1;
}

// Splits the digits into three equal groups and uses the first two of each, so longer groups lose
// their low digits. The colour is set after the loop, which leaves it unchanged on a bad digit.
bool resolveHexColor(const QStringRef& value, QColor& color) {
  const int digits = value.size() - 1;
  if (value.size() > 13 || (digits != 3 && digits != 6 && digits != 9 && digits != 12))
    return false;
  const int group = digits / 3;
  int channels[3];
  for (int i = 0; i < 3; ++i) {
    const int high = hexValue(value.at(1 + i * group));
    // A single digit is doubled: "#f80" gives 15 * 16 + 15 = 255, 8 * 16 + 8 = 136 and 0.
    const int low = group == 1 ? high : hexValue(value.at(2 + i * group));
    if (high < 0 || low < 0)
      return false;
    channels[i] = high * 16 + low;
  }
  color.setRgb(channels[0], channels[1], channels[2]);
  return true;
}

/// rgb(r, g, b) with numbers or percentages; channels out of 0..255 are clamped.
bool resolveRgbColor(const QStringRef& value, QColor& color) {
  const QString inner = value.mid(4).toString();
  const QChar* position = inner.constData();
  QVector<qreal> channels = parseSvgNumberList(position);
  // The plain reader stops at the first "%", so a single value hints at percentages and the text
  // is read again from its start. "100%, 50%, 0%" then yields 100, 50 and 0, scaled to 255, 127.5
  // and 0.
  if (channels.size() == 1) {
    position = inner.constData();
    channels = parseSvgPercentageList(position);
    // 255 / 100 rather than 2.55, whose binary error would truncate 100% to 254.
    for (qreal& channel : channels)
      channel = channel * 255 / 100;
  }
  if (channels.size() != 3)
    return false;
  const auto channel = [&channels](int i) { return qBound(0, svgClampedInt(channels.at(i)), 255); };
  color.setRgb(channel(0), channel(1), channel(2));
  return true;
}

}  // namespace

// Tries hex, rgb(), the keywords and then Qt's colour names. Text in one of the first two forms is
// settled by its branch and not tried as a name.
bool resolveSvgColor(const QStringRef& value, QColor& color, const QSvgHandler* handler) {
  const QStringRef text = value.trimmed();
  if (text.isEmpty())
    return false;
  if (text.at(0) == QLatin1Char('#'))
    return resolveHexColor(text, color);
  if (text.at(0) == QLatin1Char('r') && text.size() >= 7 && text.endsWith(QLatin1Char(')')) &&
      text.startsWith(QLatin1String("rgb(")))
    return resolveRgbColor(text.left(text.size() - 1), color);
  if (text == QLatin1String("currentColor")) {
    color = handler ? handler->currentColor() : QColor(Qt::black);
    return true;
  }
  if (text == QLatin1String("inherit"))
    return false;
  // Built apart from the output, since an unknown name makes an invalid QColor that must not
  // replace the caller's colour.
  const QColor named(text.toString());
  if (!named.isValid())
    return false;
  color = named;
  return true;
}

bool constructSvgColor(const QStringRef& value, const QStringRef& opacity, QColor& color, const QSvgHandler* handler) {
  if (!resolveSvgColor(value, color, handler))
    return false;
  // An empty opacity keeps the alpha that resolveSvgColor produced. Otherwise 1.7 is clamped to
  // 1.0, and "50%" also gives 1.0 because the "%" makes ok false.
  if (!opacity.isEmpty()) {
    bool ok = false;
    const qreal alpha = parseSvgNumber(opacity, &ok);
    color.setAlphaF(ok ? qBound(0.0, alpha, 1.0) : 1.0);
  }
  return true;
}

// "(#grad)" gives "grad". The brackets and the "#" are each optional, and spaces before the ")"
// stay in the id.
QString idFromSvgUrl(const QString& text) {
  const QChar* position = text.constData();
  const QChar* end = position + text.size();
  position = skipSpace(position, end);
  if (position != end && *position == QLatin1Char('('))
    ++position;
  position = skipSpace(position, end);
  if (position != end && *position == QLatin1Char('#'))
    ++position;
  const QChar* start = position;
  while (position != end && *position != QLatin1Char(')'))
    ++position;
  return QString(start, int(position - start));
}

// Each item is put in front of the earlier ones, so the last in the text acts on a point first:
// "translate(10) scale(2)" maps x = 1 to 2 and then to 12.
QTransform parseSvgTransform(const QStringRef& value) {
  QTransform matrix;
  const QString text = value.toString();
  const QChar* position = text.constData();
  const QChar* end = position + text.size();
  SvgNumberArray numbers;
  // A keyword's index is the kind tested below, so this order and the branches must change
  // together.
  static const char* const keywords[] = {"matrix", "translate", "rotate", "scale", "skewX", "skewY"};
  while (true) {
    while (position != end && (position->isSpace() || *position == QLatin1Char(',')))
      ++position;
    if (position == end)
      break;
    int kind = -1;
    for (int i = 0; i < 6 && kind < 0; ++i) {
      const QLatin1String keyword(keywords[i]);
      if (QStringRef(&text, int(position - text.constData()), qMin(keyword.size(), int(end - position))) == keyword) {
        kind = i;
        position += keyword.size();
      }
    }
    if (kind < 0)
      break;
    position = skipSpace(position, end);
    if (position == end || *position != QLatin1Char('('))
      break;
    ++position;
    parseSvgNumberList(position, numbers);
    if (position == end || *position != QLatin1Char(')'))
      break;
    ++position;
    const int count = numbers.size();
    if (kind == 0 && count == 6) {
      // QTransform maps row vectors, so the factor on the left acts first, the same order that
      // translate, rotate, scale and shear keep.
      matrix = QTransform(numbers[0], numbers[1], numbers[2], numbers[3], numbers[4], numbers[5]) * matrix;
    } else if (kind == 1 && (count == 1 || count == 2)) {
      matrix.translate(numbers[0], count == 2 ? numbers[1] : 0);
    } else if (kind == 2 && count == 1) {
      matrix.rotate(numbers[0]);
    } else if (kind == 2 && count == 3) {
      // Read from the last call up: the centre is shifted to the origin, the rotation applied, and
      // the centre shifted back.
      matrix.translate(numbers[1], numbers[2]);
      matrix.rotate(numbers[0]);
      matrix.translate(-numbers[1], -numbers[2]);
    } else if (kind == 3 && (count == 1 || count == 2)) {
      matrix.scale(numbers[0], count == 2 ? numbers[1] : numbers[0]);
    } else if (kind == 4 && count == 1) {
      // The factor is pi / 180, as std::tan takes radians.
      matrix.shear(std::tan(numbers[0] * 0.017453292519943295), 0);
    } else if (kind == 5 && count == 1) {
      matrix.shear(0, std::tan(numbers[0] * 0.017453292519943295));
    } else {
      break;
    }
  }
  return matrix;
}

namespace {

// Builds one cubic on a unit circle around (xc, yc), then scales it by the radii and rotates it by
// phi. t0 and t1 must differ, because t divides by sin(half); appendSvgArc makes no segments for a
// zero sweep.
void appendArcSegment(QPainterPath& path, qreal xc, qreal yc, qreal t0, qreal t1, qreal rx, qreal ry, qreal sinPhi,
                      qreal cosPhi) {
  const qreal a00 = cosPhi * rx;
  const qreal a01 = -sinPhi * ry;
  const qreal a10 = sinPhi * rx;
  const qreal a11 = cosPhi * ry;
  const qreal half = 0.5 * (t1 - t0);
  // Handle length, equal to 4/3 * tan((t1 - t0) / 4), about 0.5523 for a quarter turn.
  const qreal t = (8.0 / 3.0) * std::sin(half * 0.5) * std::sin(half * 0.5) / std::sin(half);
  const qreal x1 = xc + std::cos(t0) - t * std::sin(t0);
  const qreal y1 = yc + std::sin(t0) + t * std::cos(t0);
  const qreal x3 = xc + std::cos(t1);
  const qreal y3 = yc + std::sin(t1);
  const qreal x2 = x3 + t * std::sin(t1);
  const qreal y2 = y3 - t * std::cos(t1);
  path.cubicTo(a00 * x1 + a01 * y1, a10 * x1 + a11 * y1, a00 * x2 + a01 * y2, a10 * x2 + a11 * y2, a00 * x3 + a01 * y3,
               a10 * x3 + a11 * y3);
}

}  // namespace

// Maps both end points into a space where the ellipse is a unit circle, finds the centre and the
// sweep there, and splits the sweep into cubics. The current coordinates must match the path's
// current point, since no moveTo is made here.
void appendSvgArc(QPainterPath& path, qreal rx, qreal ry, qreal xAxisRotation, int largeArcFlag, int sweepFlag, qreal x,
                  qreal y, qreal currentX, qreal currentY) {
  const qreal inputs[] = {rx, ry, xAxisRotation, x, y, currentX, currentY};
  for (qreal input : inputs)
    if (!std::isfinite(input))
      return;
  if (x == currentX && y == currentY)
    return;
  rx = qAbs(rx);
  ry = qAbs(ry);
  if (rx == 0 || ry == 0) {
    path.lineTo(x, y);
    return;
  }
  const qreal phi = xAxisRotation * (M_PI / 180.0);
  const qreal sinPhi = std::sin(phi);
  const qreal cosPhi = std::cos(phi);
  const qreal dx = (currentX - x) * 0.5;
  const qreal dy = (currentY - y) * 0.5;
  const qreal dx1 = cosPhi * dx + sinPhi * dy;
  const qreal dy1 = -sinPhi * dx + cosPhi * dy;
  // The squared half distance of the end points, measured in radii. Above 1 the ellipse cannot
  // reach both, so the radii grow by its root: radii of 1 from (0, 0) to (4, 0) give 4, and become
  // 2.
  const qreal check = dx1 * dx1 / (rx * rx) + dy1 * dy1 / (ry * ry);
  if (check > 1) {
    rx *= std::sqrt(check);
    ry *= std::sqrt(check);
  }
  const qreal a00 = cosPhi / rx;
  const qreal a01 = sinPhi / rx;
  const qreal a10 = -sinPhi / ry;
  const qreal a11 = cosPhi / ry;
  const qreal x0 = a00 * currentX + a01 * currentY;
  const qreal y0 = a10 * currentX + a11 * currentY;
  const qreal x1 = a00 * x + a01 * y;
  const qreal y1 = a10 * x + a11 * y;
  const qreal d = (x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0);
  if (!(d > 0) || !std::isfinite(d))
    return;
  // Sets how far the centre lies from the middle of the chord: 0 for d = 4, where the chord is a
  // diameter. Rounding can push it just below zero, hence the clamp before the root.
  qreal f = 1.0 / d - 0.25;
  f = std::sqrt(qMax<qreal>(f, 0));
  // Two unit circles pass through both points, one centre on each side of the chord, and this sign
  // picks one.
  if (sweepFlag == largeArcFlag)
    f = -f;
  const qreal xc = 0.5 * (x0 + x1) - f * (y1 - y0);
  const qreal yc = 0.5 * (y0 + y1) + f * (x1 - x0);
  const qreal theta0 = std::atan2(y0 - yc, x0 - xc);
  const qreal theta1 = std::atan2(y1 - yc, x1 - xc);
  qreal delta = theta1 - theta0;
  // Turns the sweep the way the flag asks: from 170 to -170 degrees is -340, which a set sweepFlag
  // makes +20.
  if (delta < 0 && sweepFlag)
    delta += 2 * M_PI;
  else if (delta > 0 && !sweepFlag)
    delta -= 2 * M_PI;
  if (!std::isfinite(delta))
    return;
  // The 0.001 keeps rounding from splitting an exact quarter turn in two; a half turn gives 2
  // segments.
  const int segments = qBound(0, int(std::ceil(qAbs(delta) / (M_PI * 0.5 + 0.001))), 4);
  for (int i = 0; i < segments; ++i)
    appendArcSegment(path, xc, yc, theta0 + i * delta / segments, theta0 + (i + 1) * delta / segments, rx, ry, sinPhi,
                     cosPhi);
}

namespace {

/// The arguments of arc commands: groups of seven numbers whose fourth and fifth, the two flags,
/// are one character "0" or "1" each, so that minified data such as "a7 7 0 100 14" reads the
/// flags 1 and 0 and the end point (0, 14). Separators are those of the number list; the list
/// stops at the first argument that does not fit.
void readArcArguments(const QChar*& position, SvgNumberArray& values) {
  values.clear();
  const auto skipSeparator = [&position]() {
    while (!atEnd(position) && position->isSpace())
      ++position;
    if (*position == QLatin1Char(','))
      ++position;
    while (!atEnd(position) && position->isSpace())
      ++position;
  };
  while (!atEnd(position) && position->isSpace())
    ++position;
  // The place within a group of seven; it wraps from 6 to 0, so one command can carry several
  // arcs.
  for (int argument = 0;; argument = (argument + 1) % 7) {
    if (argument == 3 || argument == 4) {
      if (*position != QLatin1Char('0') && *position != QLatin1Char('1'))
        return;
      values.append(position->unicode() - '0');
      ++position;
    } else {
      if (!startsNumber(*position))
        return;
      values.append(parseSvgNumber(position));
    }
    skipSeparator();
  }
}

}  // namespace

// Reads a command letter with all its numbers, then uses them up group by group. (x, y) is the
// current point and (x0, y0) the subpath's start, where z returns. Whatever was added before a
// false return stays in the path.
bool parseSvgPathData(const QStringRef& value, QPainterPath& path, int maxElements) {
  const QString text = value.toString();
  const QChar* position = text.constData();
  const QChar* end = position + text.size();
  qreal x0 = 0, y0 = 0, x = 0, y = 0;
  QChar lastMode;
  QPointF controlPoint;
  SvgNumberArray numbers;
  while (true) {
    position = skipSpace(position, end);
    if (position == end)
      return true;
    QChar command = *position++;
    if (!QLatin1String("MmLlHhVvCcSsQqTtAaZz").contains(command))
      return false;
    if (command == QLatin1Char('a') || command == QLatin1Char('A'))
      readArcArguments(position, numbers);
    else
      parseSvgNumberList(position, numbers);
    // A dummy value makes the loop below run for z, which has no numbers of its own. The data
    // pointer is taken afterwards because append may move the storage.
    if (command == QLatin1Char('z') || command == QLatin1Char('Z'))
      numbers.append(0);
    const qreal* num = numbers.constData();
    int count = numbers.size();
    // Drops an incomplete last group: with count at 0, the caller's continue ends the loop.
    const auto needs = [&](int wanted) {
      if (count >= wanted)
        return true;
      count = 0;
      return false;
    };
    while (count > 0) {
      const bool relative = command.isLower();
      // Taken anew for each group, so "m10 10 5 5" moves to (10, 10) and draws a line to (15, 15).
      const qreal offsetX = relative ? x : 0;
      const qreal offsetY = relative ? y : 0;
      switch (command.toLower().unicode()) {
        case 'm':
        case 'l': {
          if (count < 2) {
            ++num;
            --count;
            continue;
          }
          x = num[0] + offsetX;
          y = num[1] + offsetY;
          num += 2;
          count -= 2;
          if (command.toLower() == QLatin1Char('m')) {
            x0 = x;
            y0 = y;
            path.moveTo(x0, y0);
            command = relative ? QLatin1Char('l') : QLatin1Char('L');
          } else {
            path.lineTo(x, y);
          }
          break;
        }
        case 'h':
          x = num[0] + offsetX;
          ++num;
          --count;
          path.lineTo(x, y);
          break;
        case 'v':
          y = num[0] + offsetY;
          ++num;
          --count;
          path.lineTo(x, y);
          break;
        case 'z':
          x = x0;
          y = y0;
          ++num;
          --count;
          path.closeSubpath();
          break;
        case 'c': {
          if (!needs(6))
            continue;
          const QPointF c1(num[0] + offsetX, num[1] + offsetY);
          const QPointF c2(num[2] + offsetX, num[3] + offsetY);
          x = num[4] + offsetX;
          y = num[5] + offsetY;
          path.cubicTo(c1, c2, QPointF(x, y));
          controlPoint = c2;
          num += 6;
          count -= 6;
          break;
        }
        case 's': {
          if (!needs(4))
            continue;
          // Mirrors the last control point about the current point, before x and y move on: (8, 6)
          // about (10, 10) gives (12, 14). After a command that is not cubic, controlPoint is out
          // of date or of the wrong kind, so the current point serves.
          const QChar last = lastMode.toLower();
          const QPointF c1 = (last == QLatin1Char('c') || last == QLatin1Char('s'))
                                 ? QPointF(2 * x - controlPoint.x(), 2 * y - controlPoint.y())
                                 : QPointF(x, y);
          const QPointF c2(num[0] + offsetX, num[1] + offsetY);
          x = num[2] + offsetX;
          y = num[3] + offsetY;
          path.cubicTo(c1, c2, QPointF(x, y));
          controlPoint = c2;
          num += 4;
          count -= 4;
          break;
        }
        case 'q': {
          if (!needs(4))
            continue;
          const QPointF c(num[0] + offsetX, num[1] + offsetY);
          x = num[2] + offsetX;
          y = num[3] + offsetY;
          path.quadTo(c, QPointF(x, y));
          controlPoint = c;
          num += 4;
          count -= 4;
          break;
        }
        case 't': {
          if (!needs(2))
            continue;
          const QChar last = lastMode.toLower();
          const QPointF c = (last == QLatin1Char('q') || last == QLatin1Char('t'))
                                ? QPointF(2 * x - controlPoint.x(), 2 * y - controlPoint.y())
                                : QPointF(x, y);
          x = num[0] + offsetX;
          y = num[1] + offsetY;
          path.quadTo(c, QPointF(x, y));
          controlPoint = c;
          num += 2;
          count -= 2;
          break;
        }
        case 'a': {
          if (!needs(7))
            continue;
          // Kept apart from x and y, which appendSvgArc still needs as the start.
          const qreal endX = num[5] + offsetX;
          const qreal endY = num[6] + offsetY;
          appendSvgArc(path, num[0], num[1], num[2], svgClampedInt(num[3]), svgClampedInt(num[4]), endX, endY, x, y);
          x = endX;
          y = endY;
          num += 7;
          count -= 7;
          break;
        }
        default:
          return false;
      }
      lastMode = command;
      // Tested after each group, so the overshoot is one group's elements; an arc of four cubics
      // adds twelve.
      if (path.elementCount() > maxElements)
        return false;
    }
  }
}

}  // namespace Velk
