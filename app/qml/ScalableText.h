#pragma once
// The skin's text label ("ScalableText"): every readout of a skin (titles, times, BPM, effect
// names). It shows plain, styled (a small HTML subset) or rich text (HTML with images), wrapped or
// elided and aligned, and reports the links the user clicks. The glyphs are drawn through the
// painter on every paint and never cached as an image, so the text is sharp at every view scale.
// `implicitWidthFromString` fixes the implicit width to a sample text, so that a readout whose
// digits change keeps its width.
//
// The style and its colour are never drawn: a style other than Normal only enlarges the bounding
// rectangle by 2 x 2, as skins written for it expect.
//
// A text larger than the item is cut at the item's edge unless the item's clip is set: then the
// item clips to the text's own rectangle, and the text shows whole. The texture covers both
// rectangles, so the item's own cut is what keeps the ink inside.
//
// Threads: GUI thread (the panel's QQuickWidget paints there).

#include <QtQml/qqml.h>
#include <QColor>
#include <QFont>
#include <QQuickPaintedItem>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QTextLayout>

class DevicePixels;
class ScalableTextDocumentWithImageResources;

class ScalableText : public QQuickPaintedItem {
  Q_OBJECT
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
  Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged)
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
  Q_PROPERTY(TextStyle style READ style WRITE setStyle NOTIFY styleChanged)
  Q_PROPERTY(QColor styleColor READ styleColor WRITE setStyleColor NOTIFY styleColorChanged)
  Q_PROPERTY(HAlignment horizontalAlignment READ hAlign WRITE setHAlign NOTIFY horizontalAlignmentChanged)
  Q_PROPERTY(VAlignment verticalAlignment READ vAlign WRITE setVAlign NOTIFY verticalAlignmentChanged)
  Q_PROPERTY(WrapMode wrapMode READ wrapMode WRITE setWrapMode NOTIFY wrapModeChanged)
  Q_PROPERTY(TextFormat textFormat READ textFormat WRITE setTextFormat NOTIFY textFormatChanged)
  Q_PROPERTY(TextElideMode elide READ elideMode WRITE setElideMode NOTIFY elideModeChanged)
  Q_PROPERTY(qreal paintedWidth READ paintedWidth NOTIFY paintedSizeChanged)
  Q_PROPERTY(qreal paintedHeight READ paintedHeight NOTIFY paintedSizeChanged)
  // Written by skins only; Qt's property system needs the reader.
  Q_PROPERTY(QString implicitWidthFromString READ implicitWidthFromString WRITE setImplicitWidthFromString)

public:
  enum HAlignment { AlignLeft = Qt::AlignLeft, AlignRight = Qt::AlignRight, AlignHCenter = Qt::AlignHCenter };
  enum VAlignment { AlignTop = Qt::AlignTop, AlignBottom = Qt::AlignBottom, AlignVCenter = Qt::AlignVCenter };
  enum TextStyle { Normal, Outline, Raised, Sunken };
  enum TextFormat { PlainText = Qt::PlainText, RichText = Qt::RichText, AutoText = Qt::AutoText, StyledText = 4 };
  enum TextElideMode {
    ElideLeft = Qt::ElideLeft,
    ElideRight = Qt::ElideRight,
    ElideMiddle = Qt::ElideMiddle,
    ElideNone = Qt::ElideNone
  };
  enum WrapMode {
    NoWrap = QTextOption::NoWrap,
    WordWrap = QTextOption::WordWrap,
    WrapAnywhere = QTextOption::WrapAnywhere,
    WrapAtWordBoundaryOrAnywhere = QTextOption::WrapAtWordBoundaryOrAnywhere,
    Wrap = QTextOption::WrapAtWordBoundaryOrAnywhere
  };
  Q_ENUM(HAlignment)
  Q_ENUM(VAlignment)
  Q_ENUM(TextStyle)
  Q_ENUM(TextFormat)
  Q_ENUM(TextElideMode)
  Q_ENUM(WrapMode)

  explicit ScalableText(QQuickItem* parent = nullptr);
  ~ScalableText() override;

  QString text() const { return _text; }
  void setText(const QString& text);
  QFont font() const { return _font; }
  void setFont(const QFont& font);
  QColor color() const { return _color; }
  void setColor(const QColor& color);
  TextStyle style() const { return _style; }
  void setStyle(TextStyle style);
  QColor styleColor() const { return _styleColor; }
  void setStyleColor(const QColor& color);
  HAlignment hAlign() const { return _hAlign; }
  void setHAlign(HAlignment align);
  VAlignment vAlign() const { return _vAlign; }
  void setVAlign(VAlignment align);
  WrapMode wrapMode() const { return _wrapMode; }
  void setWrapMode(WrapMode mode);
  TextFormat textFormat() const { return _format; }
  void setTextFormat(TextFormat format);
  TextElideMode elideMode() const { return _elideMode; }
  void setElideMode(TextElideMode mode);
  qreal paintedWidth() const { return implicitWidth(); }
  qreal paintedHeight() const { return implicitHeight(); }
  QString implicitWidthFromString() const { return _implicitWidthFromString; }
  /// The implicit width becomes the sample's width in the item's font; layouts leave it alone while
  /// the sample is not empty.
  void setImplicitWidthFromString(const QString& sample);

  /// Whether the text is shown as rich text (HTML through the document).
  bool isRichText() const { return _richText; }
  /// The document of the rich text; null until rich text is first needed.
  ScalableTextDocumentWithImageResources* document() const { return _doc; }
  /// Lays the text out again and repaints: the document's images have arrived.
  void relayout();
  /// How often the item was painted.
  int paintCount() const { return _paintCount; }

  QRectF boundingRect() const override;
  /// With clip set, the text's rectangle: the text shows whole.
  QRectF clipRect() const override;
  void paint(QPainter* painter) override;

signals:
  void textChanged(const QString& text);
  void linkActivated(const QString& link);
  void fontChanged(const QFont& font);
  void colorChanged(const QColor& color);
  void styleChanged(ScalableText::TextStyle style);
  void styleColorChanged(const QColor& color);
  void horizontalAlignmentChanged(ScalableText::HAlignment alignment);
  void verticalAlignmentChanged(ScalableText::VAlignment alignment);
  void wrapModeChanged();
  void textFormatChanged(ScalableText::TextFormat textFormat);
  void elideModeChanged(ScalableText::TextElideMode mode);
  void paintedSizeChanged();

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void geometryChanged(const QRectF& newGeometry, const QRectF& oldGeometry) override;
  void componentComplete() override;
  QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;

private:
  bool _isRich(const QString& text) const;
  void _markForRepaint();
  ScalableTextDocumentWithImageResources* _document();
  void _layout();
  QSize _setupTextLayout();
  void _updateSize();
  /// The texture covers the item and the text's rectangle.
  void _updatePaintedArea();
  /// The painted area's size over the item's whole-pixel size.
  QSizeF _texturedAreaScale() const;
  QString _anchorAt(const QPointF& position) const;

  QString _implicitWidthFromString;
  QString _text;
  QFont _font;
  QColor _color{Qt::black};
  TextStyle _style = Normal;
  QColor _styleColor;
  QString _activeLink;  // the anchor under the last left-button press
  HAlignment _hAlign = AlignLeft;
  VAlignment _vAlign = AlignTop;
  TextElideMode _elideMode = ElideNone;
  bool _dirty = false;  // a layout was asked for before the component was complete
  bool _richText = false;
  bool _singleline = false;
  bool _internalWidthUpdate = false;
  ScalableTextDocumentWithImageResources* _doc = nullptr;  // a child object of the item
  QTextLayout _layoutOfText;
  QSize _cachedLayoutSize{-1, -1};
  QRect _paintedArea;  // in item coordinates: what the texture covers
  TextFormat _format = AutoText;
  WrapMode _wrapMode = NoWrap;
  qreal _yOffset = 0;
  int _paintCount = 0;
  DevicePixels* const _devicePixels;
};

QML_DECLARE_TYPE(ScalableText)
