/*
 * Text is drawn in two stages: the runs are first joined into paragraph strings with one format
 * range per drawn run, then those strings are laid out and painted. The painter itself carries the
 * font, pen and brush from the styles to the formats, so paragraphs must be built while the node's
 * style is applied, and each run's style is reverted before the next run is read. Layout happens
 * in enlarged coordinates that the painter's transform shrinks back. A node with an SVG font skips
 * the line layout and hands over the joined string.
 */
#include "app/svg/SvgText.h"

#include <QPainter>
#include <QTextOption>
#include <cmath>

#include "app/svg/SvgFont.h"
#include "app/svg/SvgNumbers.h"

namespace Velk {

namespace {

// Fonts are laid out near 100 pixels; sizes beyond this only come from absurd font sizes.
constexpr int maxPixelSize = 16384;

// With the scale that draw passes, 100 / point size, the node's own font becomes 100 pixels and a
// run of twice its size 200. The lower bound of 1 is there because QFont rejects pixel sizes of 0
// and less.
QFont scaledFont(QFont font, qreal scale) {
  font.setPixelSize(qBound(1, svgClampedInt(font.pointSizeF() * scale), maxPixelSize));
  return font;
}

}  // namespace

QSvgTspan::QSvgTspan(QSvgNode* parent, bool properTspan)
    : QSvgNode(parent), _mode(QSvgText::Default), _properTspan(properTspan) {}

QSvgText::QSvgText(QSvgNode* parent, const QPointF& coord) : QSvgNode(parent), _coord(coord) {}

QSvgText::~QSvgText() {
  // Line breaks are null entries, which deleting passes over.
  qDeleteAll(_tspans);
}

void QSvgText::setTextArea(const QSizeF& size) {
  _size = size;
  _type = TEXTAREA;
}

void QSvgText::addText(const QString& text) {
  auto* run = new QSvgTspan(this, false);
  // The run keeps the mode in force now; a later setWhitespaceMode affects only runs added after
  // it.
  run->setWhitespaceMode(_mode);
  run->addText(text);
  _tspans.append(run);
}

QSvgText::Paragraphs QSvgText::buildParagraphs(QPainter* painter, QSvgPaintState& state, qreal scale) const {
  Paragraphs result;
  // There is at least one paragraph, even without runs, so last() is valid; texts and formats grow
  // together because _drawLayouts uses one index for both.
  result.texts.append(QString());
  result.formats.append(QVector<QTextLayout::FormatRange>());
  bool appendSpace = false;
  for (const QSvgTspan* run : _tspans) {
    QString& paragraph = result.texts.last();
    QVector<QTextLayout::FormatRange>& ranges = result.formats.last();
    if (!run) {
      if (_type != TEXTAREA)
        continue;
      if (paragraph.isEmpty()) {
        // An empty line keeps the height of the current font.
        QTextLayout::FormatRange range;
        range.start = 0;
        range.length = 1;
        range.format.setFont(scaledFont(painter->font(), scale));
        ranges.append(range);
        paragraph.append(QLatin1Char(' '));
      }
      // A space still owed by the run before is dropped, so the new paragraph does not begin with
      // it.
      appendSpace = false;
      result.texts.append(QString());
      result.formats.append(QVector<QTextLayout::FormatRange>());
      continue;
    }

    run->applyStyle(painter, state);
    // A skipped run leaves appendSpace as it was, so an owed space passes on to the next run.
    if (state.fontSizeNotPositive) {
      run->revertStyle(painter, state);
      continue;
    }
    QString text = run->text();
    text.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Only character data in Default mode turns its outer spaces into a joining space. "Hello "
    // followed by " world" owes one space after the first run, which also rules out prepending,
    // and gives "Hello world".
    const bool collapse = !run->isTspan() && run->whitespaceMode() == Default;
    const bool prepend = !appendSpace && collapse && !paragraph.isEmpty() && text.startsWith(QLatin1Char(' '));
    if (appendSpace || prepend)
      paragraph.append(QLatin1Char(' '));
    bool appendNext = collapse && text.endsWith(QLatin1Char(' '));
    if (run->whitespaceMode() == Default) {
      text = text.simplified();
      // A blank run has already had its one space added above, if the paragraph had text, so it
      // owes none after it.
      if (text.isEmpty())
        appendNext = false;
    }

    QTextLayout::FormatRange range;
    range.start = paragraph.length();
    range.length = text.length();
    range.format.setFont(scaledFont(painter->font(), scale));
    // A pen without brush outlines nothing; leaving it out keeps glyphs off the slow path route.
    if (painter->pen().brush().style() != Qt::NoBrush)
      range.format.setTextOutline(painter->pen());
    range.format.setForeground(painter->brush());
    // The joining space takes the format of the run before it, or of this run when it leads.
    if (appendSpace) {
      if (!ranges.isEmpty())
        ranges.last().length += 1;
    } else if (prepend) {
      // The start was taken after the joining space was appended, so it moves back by one to cover
      // it.
      range.start -= 1;
      range.length += 1;
    }
    ranges.append(range);
    appendSpace = appendNext;
    paragraph.append(text);
    run->revertStyle(painter, state);
  }
  return result;
}

void QSvgText::_drawLayouts(QPainter* painter, const Paragraphs& paragraphs, int alignment, qreal scale) const {
  const QPointF origin = _coord * scale;
  const QSizeF scaledSize = _size * scale;
  qreal px = origin.x();
  const qreal py = origin.y();
  if (_type == TEXTAREA) {
    // The anchor moves to the middle or right edge, and each line is then shifted left from it. In
    // a box 200 wide, a centred line of 60 starts at 100 - 30 = 70.
    if (alignment == Qt::AlignHCenter)
      px += scaledSize.width() / 2;
    else if (alignment == Qt::AlignRight)
      px += scaledSize.width();
  }
  // Only the clip's vertical extent counts: QTextLayout skips the lines outside it.
  QRectF clip;
  if (_size.height() != 0)
    clip = QRectF(0, py, 1, scaledSize.height());

  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  const QFont layoutFont = scaledFont(painter->font(), scale);
  qreal y = 0;
  bool firstLine = true;
  bool endOfBox = false;
  for (int i = 0; i < paragraphs.texts.size() && !endOfBox; ++i) {
    QTextLayout layout(paragraphs.texts.at(i), layoutFont);
    layout.setTextOption(option);
    layout.setFormats(paragraphs.formats.at(i));
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
      if (_size.width() != 0)
        line.setLineWidth(scaledSize.width());
    layout.endLayout();

    for (int j = 0; j < layout.lineCount(); ++j) {
      QTextLine line = layout.lineAt(j);
      qreal x = 0;
      if (alignment == Qt::AlignHCenter)
        x = -0.5 * line.naturalTextWidth();
      else if (alignment == Qt::AlignRight)
        x = -line.naturalTextWidth();
      // Line positions are top edges while a text's coordinate is its baseline, so the first line
      // is raised by its ascent. A text area starts at its top and needs no shift.
      if (firstLine && _type == TEXT)
        y -= line.ascent();
      firstLine = false;
      line.setPosition(QPointF(x, y));
      // In a box 250 high with lines of 100, the tops are 0, 110 and 220. The third would end at
      // 320, so the clip becomes 219 high.
      if ((_size.width() != 0 && line.naturalTextWidth() > scaledSize.width()) ||
          (_size.height() != 0 && y + line.height() > scaledSize.height())) {
        // The line that did not fit falls outside the clip, and so does everything after it.
        clip = QRectF(0, py, 1, y - 1);
        endOfBox = true;
        break;
      }
      // y is not reset between paragraphs, so they stack with the same spacing as lines.
      y += 1.1 * line.height();
    }
    // A clip without height would not clip at all: nothing of this paragraph fits.
    if (endOfBox && !clip.isValid())
      break;
    layout.draw(painter, QPointF(px, py), {}, clip);
  }
}

void QSvgText::draw(QPainter* painter, QSvgPaintState& state) {
  applyStyle(painter, state);
  const qreal opacity = painter->opacity();
  const qreal pointSize = painter->font().pointSizeF();
  // Text of no size is not drawn: the layout scale would divide by it.
  if (state.fontSizeNotPositive || !(pointSize > 0) || !std::isfinite(pointSize)) {
    revertStyle(painter, state);
    return;
  }
  painter->setOpacity(opacity * state.fillOpacity);
  // At 20 points the scale is 5: the painter shrinks to 0.2 while coordinates, box and fonts grow
  // by 5, which leaves the size on the device unchanged.
  const qreal scale = 100.0 / pointSize;
  const QTransform oldTransform = painter->worldTransform();
  painter->scale(1 / scale, 1 / scale);

  // Read before the runs apply their own styles, so the node's anchor governs all lines.
  const int alignment = state.textAnchor;
  const Paragraphs paragraphs = buildParagraphs(painter, state, scale);
  if (state.svgFont)
    state.svgFont->draw(painter, _coord * scale, paragraphs.texts.join(QLatin1Char('\n')), pointSize * scale,
                        alignment);
  else
    _drawLayouts(painter, paragraphs, alignment, scale);

  painter->setWorldTransform(oldTransform);
  painter->setOpacity(opacity);
  revertStyle(painter, state);
}

}  // namespace Velk
