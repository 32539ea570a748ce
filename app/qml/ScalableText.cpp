/*
 * Lays out and draws a text label, either through a QTextLayout for plain and styled text or
 * through an HTML document for rich text. Setters store their value and, where the text's extent
 * depends on it, run _layout(), which fills the layout and hands over to _updateSize() to measure
 * it, set the implicit size and refresh the painted area. Until the component is complete, a
 * requested layout is only noted in _dirty, and componentComplete() catches up. _cachedLayoutSize
 * links measuring and drawing: boundingRect() aligns it in the item, and painting, clipping and
 * link lookup work from that rectangle. _paintedArea ties updatePaintNode() to paint(), which
 * apply opposite transforms, so the two must change together.
 */
#include "app/qml/ScalableText.h"

#include <QtQuick/private/qquickitem_p.h>
#include <QAbstractTextDocumentLayout>
#include <QFontMetrics>
#include <QMatrix4x4>
#include <QMouseEvent>
#include <QPainter>
#include <QSGTransformNode>
#include <QTextBlock>
#include <QTextDocument>
#include <cmath>

#include "app/qml/DevicePixels.h"
#include "app/qml/ScalableTextDocumentWithImageResources.h"

namespace {

/// The character formats of styled text that the label draws.
const QTextFormat::Property kStyledProperties[] = {
    QTextFormat::FontWeight,         QTextFormat::FontItalic,         QTextFormat::FontUnderline,
    QTextFormat::TextUnderlineStyle, QTextFormat::FontStrikeOut,      QTextFormat::ForegroundBrush,
    QTextFormat::FontPointSize,      QTextFormat::FontPixelSize,      QTextFormat::IsAnchor,
    QTextFormat::AnchorHref,         QTextFormat::FontSizeAdjustment,
};

/// Styled text through Qt's HTML reader: its text, with line breaks and paragraph ends as line
/// separators, and its character formats as format ranges of the layout.
void readStyledText(const QString& html, const QFont& font, QTextLayout& layout) {
  QTextDocument document;
  document.setDefaultFont(font);
  document.setHtml(html);
  QString text;
  QVector<QTextLayout::FormatRange> ranges;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    // The separator goes in before the block's fragments, so that ranges recorded below count it
    // in their start.
    if (block != document.begin())
      text += QChar::LineSeparator;
    for (QTextBlock::iterator each = block.begin(); !each.atEnd(); ++each) {
      const QTextFragment fragment = each.fragment();
      if (!fragment.isValid())
        continue;
      const QTextCharFormat source = fragment.charFormat();
      // Copies just the listed properties, so other formats the HTML reader sets, such as a font
      // family, do not reach the layout.
      QTextCharFormat kept;
      for (QTextFormat::Property property : kStyledProperties)
        if (source.hasProperty(property))
          kept.setProperty(property, source.property(property));
      const QString part = fragment.text();
      // The range starts at the text's length so far, so it must be recorded before the part is
      // appended. For "ab<b>cd</b>" the bold range starts at 2 and is 2 long.
      if (!kept.properties().isEmpty())
        ranges.append({int(text.size()), int(part.size()), kept});
      text += part;
    }
  }
  layout.setText(text);
  layout.setFormats(ranges);
}

}  // namespace

ScalableText::ScalableText(QQuickItem* parent) : QQuickPaintedItem(parent), _devicePixels(new DevicePixels(this)) {
  // A Qt Quick item accepts no mouse buttons by default; without this the presses on links would
  // not be delivered here.
  setAcceptedMouseButtons(Qt::LeftButton);
  setFlag(ItemHasContents, true);
}

ScalableText::~ScalableText() = default;

// StyledText is not rich in this sense: it goes through the QTextLayout. AutoText leaves the
// choice to Qt's guess from the text's markup.
bool ScalableText::_isRich(const QString& text) const {
  return _format == RichText || (_format == AutoText && Qt::mightBeRichText(text));
}

void ScalableText::_markForRepaint() {
  if (isComponentComplete())
    update();
}

ScalableTextDocumentWithImageResources* ScalableText::_document() {
  if (!_doc)
    _doc = new ScalableTextDocumentWithImageResources(this);
  return _doc;
}

void ScalableText::setText(const QString& text) {
  if (text == _text)
    return;
  // Must be settled before _layout(), which picks the layout or the document by it.
  _richText = _isRich(text);
  // The document reads the stored text when its images arrive.
  _text = text;
  if (_richText && isComponentComplete())
    _document()->setText(text);
  _layout();
  _markForRepaint();
  emit textChanged(_text);
}

void ScalableText::setFont(const QFont& font) {
  if (font == _font)
    return;
  _font = font;
  // The sample's width depends on the font, so the fixed implicit width is measured again with the
  // new one.
  if (!_implicitWidthFromString.isEmpty())
    setImplicitWidthFromString(_implicitWidthFromString);
  _layout();
  _markForRepaint();
  emit fontChanged(_font);
}

void ScalableText::setColor(const QColor& color) {
  if (color == _color)
    return;
  _color = color;
  _markForRepaint();
  emit colorChanged(_color);
}

void ScalableText::setStyle(TextStyle style) {
  if (style == _style)
    return;
  _style = style;
  // A style other than Normal enlarges boundingRect(), which can move the edge of the painted
  // area.
  _updatePaintedArea();
  _markForRepaint();
  emit styleChanged(_style);
}

void ScalableText::setStyleColor(const QColor& color) {
  if (color == _styleColor)
    return;
  _styleColor = color;
  _markForRepaint();
  emit styleColorChanged(_styleColor);
}

void ScalableText::setHAlign(HAlignment align) {
  if (align == _hAlign)
    return;
  _hAlign = align;
  _updatePaintedArea();
  update();
  emit horizontalAlignmentChanged(_hAlign);
}

void ScalableText::setVAlign(VAlignment align) {
  if (align == _vAlign)
    return;
  _vAlign = align;
  // No new layout is needed: paint() takes the vertical offset from boundingRect() each time.
  _updatePaintedArea();
  update();
  emit verticalAlignmentChanged(_vAlign);
}

void ScalableText::setWrapMode(WrapMode mode) {
  if (mode == _wrapMode)
    return;
  _wrapMode = mode;
  _layout();
  _markForRepaint();
  emit wrapModeChanged();
}

void ScalableText::setElideMode(TextElideMode mode) {
  if (mode == _elideMode)
    return;
  _elideMode = mode;
  _layout();
  _markForRepaint();
  emit elideModeChanged(_elideMode);
}

void ScalableText::setTextFormat(TextFormat format) {
  if (format == _format)
    return;
  _format = format;
  const bool wasRich = _richText;
  _richText = _isRich(_text);
  if (!wasRich && _richText) {
    // While the text was not rich, setText() did not pass it to the document, so the document may
    // be absent or hold an older text.
    if (isComponentComplete())
      _document()->setText(_text);
    _layout();
    _markForRepaint();
  } else if (wasRich && !_richText) {
    _layout();
    _markForRepaint();
  }
  emit textFormatChanged(_format);
}

void ScalableText::setImplicitWidthFromString(const QString& sample) {
  _implicitWidthFromString = sample;
  setImplicitWidth(QFontMetrics(_font).horizontalAdvance(sample));
}

void ScalableText::relayout() {
  _layout();
  _markForRepaint();
}

void ScalableText::_layout() {
  if (!isComponentComplete()) {
    _dirty = true;
    return;
  }
  if (!_richText) {
    _layoutOfText.clearLayout();
    _layoutOfText.setFont(_font);
    if (_format == StyledText) {
      _singleline = false;
      readStyledText(_text, _font, _layoutOfText);
    } else {
      QString text = _text;
      // QTextLayout breaks lines at a line separator, not at a newline. "A\nB" thus becomes two
      // lines, and _singleline turns false, which rules out elision here.
      text.replace(QLatin1Char('\n'), QChar::LineSeparator);
      _singleline = !text.contains(QChar::LineSeparator);
      // Shortens the local copy only; _text stays whole, so a later width can be elided from the
      // full text.
      if (_singleline && _elideMode != ElideNone && widthValid())
        text = QFontMetrics(_font).elidedText(text, Qt::TextElideMode(_elideMode), int(width()));
      _layoutOfText.setText(text);
      // Format ranges of an earlier styled text would otherwise stay on the plain one.
      _layoutOfText.clearFormats();
    }
  }
  _updateSize();
}

// Breaks the text into lines, places them and returns the extent: the widest line rounded up, and
// the sum of the line heights.
QSize ScalableText::_setupTextLayout() {
  // Keeps the shaped text after endLayout(), so repeated draws need not shape it again.
  _layoutOfText.setCacheEnabled(true);
  const bool limited = (_wrapMode != NoWrap || _elideMode != ElideNone) && widthValid();
  const qreal lineWidth = limited ? width() : 0;
  QTextOption option = _layoutOfText.textOption();
  option.setWrapMode(QTextOption::WrapMode(_wrapMode));
  _layoutOfText.setTextOption(option);

  _layoutOfText.beginLayout();
  // A line that gets no width runs on to the next line separator.
  for (QTextLine line = _layoutOfText.createLine(); line.isValid(); line = _layoutOfText.createLine())
    if (limited)
      line.setLineWidth(lineWidth);
  _layoutOfText.endLayout();

  qreal height = 0;
  qreal used = 0;
  for (int i = 0; i < _layoutOfText.lineCount(); ++i) {
    QTextLine line = _layoutOfText.lineAt(i);
    used = std::max(used, line.naturalTextWidth());
    line.setPosition(QPointF(0, height));
    height += std::trunc(line.height());
    // Alignment is stored in the line itself. In an item 100 wide, a line of 40.7 counts as 40 and
    // starts at 60 when right-aligned, at 30 when centred.
    qreal x = 0;
    if (_hAlign == AlignRight)
      x = std::trunc(width() - std::trunc(line.naturalTextWidth()));
    else if (_hAlign == AlignHCenter)
      x = std::trunc((width() - std::trunc(line.naturalTextWidth())) * 0.5);
    line.setPosition(QPointF(x, std::trunc(line.y())));
  }
  return QSize(int(std::ceil(used)), int(height));
}

void ScalableText::_updateSize() {
  if (!isComponentComplete()) {
    _dirty = true;
    return;
  }
  const QFontMetrics metrics(_font);
  if (_text.isEmpty()) {
    // An empty text still takes the height of one line of the font.
    setImplicitHeight(metrics.height());
    emit paintedSizeChanged();
    return;
  }
  int dy = int(height());
  QSize size;
  if (!_richText) {
    size = _setupTextLayout();
    if (size != _cachedLayoutSize)
      _cachedLayoutSize = size;
    dy -= size.height();
  } else {
    _singleline = false;
    ScalableTextDocumentWithImageResources* doc = _document();
    doc->setDefaultFont(_font);
    QTextOption option = doc->defaultTextOption();
    option.setAlignment(Qt::Alignment(int(_hAlign) | int(_vAlign)));
    option.setWrapMode(QTextOption::WrapMode(_wrapMode));
    doc->setDefaultTextOption(option);
    doc->setTextWidth(_wrapMode != NoWrap && widthValid() ? width() : doc->idealWidth());
    dy -= int(doc->size().height());
    const QSize rounded = doc->size().toSize();
    if (rounded != _cachedLayoutSize)
      _cachedLayoutSize = rounded;
    size = QSize(int(doc->idealWidth()), rounded.height());
  }
  _yOffset = 0;
  if (heightValid()) {
    if (_vAlign == AlignBottom)
      _yOffset = dy;
    else if (_vAlign == AlignVCenter)
      _yOffset = dy / 2;
  }
  // Setting the implicit width can resize the item and call geometryChanged() before returning;
  // the flag keeps that call from starting _updateSize() again.
  _internalWidthUpdate = true;
  if (_implicitWidthFromString.isEmpty())
    setImplicitWidth(size.width());
  _internalWidthUpdate = false;
  setImplicitHeight(size.height());
  // Comes last because it reads the cached text size and the item's size, both of which may have
  // just changed.
  _updatePaintedArea();
  emit paintedSizeChanged();
}

void ScalableText::_updatePaintedArea() {
  // The item's rectangle and the text's, however far the text reaches beyond the item: a text the
  // item does not clip itself (clip set) shows whole, and one it clips is cut by its own clip. The
  // contents size carries the area's size to the texture (DevicePixels).
  const QRect item(0, 0, qRound(width()), qRound(height()));
  QRect area = item;
  const QRectF text = boundingRect();
  if (!text.isEmpty())
    area |= text.toAlignedRect();
  if (area == _paintedArea)
    return;
  _paintedArea = area;
  if (area == item)
    resetContentsSize();
  else
    setContentsSize(area.size());
  update();
  // The scene's clip of a clipping item follows clipRect(), which is the text's rectangle.
  if (clip())
    QQuickItemPrivate::get(this)->dirty(QQuickItemPrivate::Size);
}

QRectF ScalableText::clipRect() const {
  // Before the first layout the text has no rectangle yet.
  const QRectF text = boundingRect();
  return clip() && text.isValid() ? text : QQuickPaintedItem::clipRect();
}

QSizeF ScalableText::_texturedAreaScale() const {
  // The painted item lays its texture on the item's rectangle in whole pixels; the texture holds the
  // painted area, so the node is stretched onto that area and the painter squeezed into the node.
  const int w = qRound(width());
  const int h = qRound(height());
  // Without an extent there is no ratio to form; 1 avoids a division by zero here and in paint(),
  // which divides by the result.
  if (w <= 0 || h <= 0 || _paintedArea.isEmpty())
    return QSizeF(1, 1);
  // An item of 100 x 20 with a painted area of 140 x 30 gives 1.4 x 1.5.
  return QSizeF(qreal(_paintedArea.width()) / w, qreal(_paintedArea.height()) / h);
}

QSGNode* ScalableText::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) {
  // The cast holds because this method returns no other kind of node. The base class must get its
  // own node back, which is the wrapper's child, and not the wrapper.
  auto* stretch = static_cast<QSGTransformNode*>(oldNode);
  QSGNode* texture = QQuickPaintedItem::updatePaintNode(stretch ? stretch->firstChild() : nullptr, data);
  if (!texture) {
    delete stretch;
    return nullptr;
  }
  if (!stretch)
    stretch = new QSGTransformNode;
  // The base class may return the node it was given, which already has this parent; a node must
  // not be appended twice.
  if (texture->parent() != stretch)
    stretch->appendChildNode(texture);
  const QSizeF scale = _texturedAreaScale();
  QMatrix4x4 matrix;
  // Maps the node's corners to the painted area's. With the area at (-20, -5) and a scale of 1.4 x
  // 1.5, the node's corner (100, 20) lands on (120, 25).
  matrix.translate(_paintedArea.x(), _paintedArea.y());
  matrix.scale(float(scale.width()), float(scale.height()));
  // Setting a matrix marks the node as changed, so an equal one is left alone.
  if (stretch->matrix() != matrix)
    stretch->setMatrix(matrix);
  return stretch;
}

void ScalableText::geometryChanged(const QRectF& newGeometry, const QRectF& oldGeometry) {
  if (!_internalWidthUpdate && newGeometry.width() != oldGeometry.width() &&
      (_wrapMode != NoWrap || _elideMode != ElideNone)) {
    if (_singleline && _elideMode != ElideNone && isComponentComplete() && widthValid()) {
      // Elides from the full _text, not from the shortened text in the layout, so widening the
      // item brings characters back.
      _layoutOfText.setText(
          QFontMetrics(_font).elidedText(_text, Qt::TextElideMode(_elideMode), int(newGeometry.width())));
    }
    _updateSize();
  }
  QQuickPaintedItem::geometryChanged(newGeometry, oldGeometry);
  // Runs for height changes and unwrapped text too, since the painted area includes the item's own
  // rectangle.
  _updatePaintedArea();
}

void ScalableText::componentComplete() {
  // Must come first: it makes isComponentComplete() true, and without that _layout() would only
  // set _dirty again and return.
  QQuickPaintedItem::componentComplete();
  if (_dirty) {
    // The document needs its text before _layout(), which measures it.
    if (_richText)
      _document()->setText(_text);
    _layout();
    _dirty = false;
  }
}

// Places the measured text in the item by its alignment. A text larger than the item gets a
// negative offset: 140 x 30 centred both ways in 100 x 20 starts at (-20, -5).
QRectF ScalableText::boundingRect() const {
  const int w = int(width());
  const int h = int(height());
  QSize size = _cachedLayoutSize;
  if (_style != Normal)
    size += QSize(2, 2);
  int x = 0;
  if (_hAlign == AlignRight)
    x = w - size.width();
  else if (_hAlign == AlignHCenter)
    x = (w - size.width()) / 2;
  int y = 0;
  if (_vAlign == AlignBottom)
    y = h - size.height();
  else if (_vAlign == AlignVCenter)
    y = (h - size.height()) / 2;
  return QRectF(x, y, size.width(), size.height());
}

void ScalableText::paint(QPainter* painter) {
  ++_paintCount;
  const QSizeF scale = _texturedAreaScale();
  // Undoes the node's stretch: with the area at (-20, -5) and a scale of 1.4 x 1.5, item point
  // (120, 25) is painted at (100, 20), the node's far corner. From here on, drawing uses item
  // coordinates.
  painter->scale(1 / scale.width(), 1 / scale.height());
  painter->translate(-_paintedArea.topLeft());
  const QRectF br = boundingRect();
  const bool clipped = !clip() && (width() < _cachedLayoutSize.width() || height() < _cachedLayoutSize.height());
  if (clipped) {
    painter->save();
    painter->setClipRect(QRectF(0, 0, int(width()), int(height())), Qt::IntersectClip);
  }
  if (_richText && _doc) {
    QAbstractTextDocumentLayout::PaintContext context;
    // Text to which the HTML gives no colour of its own is drawn in the palette's text colour.
    context.palette.setColor(QPalette::Text, _color);
    painter->translate(0, br.y());
    _doc->documentLayout()->draw(painter, context);
    painter->translate(0, -br.y());
  } else {
    const QPen pen = painter->pen();
    painter->setPen(_color);
    painter->setFont(_font);
    // Only y is passed: the lines already carry their horizontal offset from _setupTextLayout(),
    // and adding br.x() would apply it twice.
    _layoutOfText.draw(painter, QPointF(0, br.y()));
    painter->setPen(pen);
  }
  if (clipped)
    painter->restore();
}

QString ScalableText::_anchorAt(const QPointF& position) const {
  if (!_richText || !_doc)
    return QString();
  // Takes off the vertical shift that paint() adds, since the document looks anchors up in its own
  // coordinates.
  return _doc->documentLayout()->anchorAt(position - QPointF(0, boundingRect().y()));
}

void ScalableText::mousePressEvent(QMouseEvent* event) {
  const QString anchor = event->button() == Qt::LeftButton ? _anchorAt(event->localPos()) : QString();
  // A press off any link is ignored, so that it can go on to the items below.
  if (anchor.isEmpty()) {
    _activeLink.clear();
    event->ignore();
    return;
  }
  _activeLink = anchor;
  // Accepting the press makes this item the mouse grabber, so the release arrives here as well.
  event->accept();
}

void ScalableText::mouseReleaseEvent(QMouseEvent* event) {
  // The link counts as clicked only if the release is over the same anchor as the press; dragging
  // off it cancels the click.
  if (!_activeLink.isEmpty() && _anchorAt(event->localPos()) == _activeLink) {
    emit linkActivated(_activeLink);
    return;
  }
  event->ignore();
}
