#pragma once
// The skin's look for the panel's classic widgets (the browser's views, headers, scroll bars,
// splitters and menus, and the tooltips): flat scroll bars without step buttons and with a rounded
// thumb, plain headers with dot delimiters, a flat progress bar, menu check marks and sort arrows
// drawn from the skin's SVG files, and tooltips in the colour scheme's colours and font.
//
// It is not the application style: widgets get it one by one with QWidget::setStyle. The icons are
// rendered again whenever "/GUI/SelectSkin" changes, once per pass of the event loop however many
// changes it brings.
//
// Threads: GUI thread (its observer operation runs there too: the panel's state map applies
// received changes on the GUI thread).

#include <QBasicTimer>
#include <QImage>
#include <QPixmap>
#include <QProxyStyle>
#include <memory>

#include "common/state/Property.h"
#include "common/state/RefCounted.h"

class QObjColorProperty;
class QStyleOptionSlider;
class StateMap;
class VelkFontProperty;
class VelkScriptRoot;

namespace Velk {
class QSvgRenderer;
}

class VelkStyle : public QProxyStyle, public Property::Observer {
  Q_OBJECT
public:
  /// Over Qt's "Windows" style. Without the context object's state map nothing follows the skin
  /// or the scheme: no icons, tooltips in the palette's colours.
  explicit VelkStyle(VelkScriptRoot* scriptRoot);
  ~VelkStyle() override;

  /// The shortest scroll bar thumb on a screen of that many dots per inch: 24 pixels at 96.
  static int minimumThumbLength(int dotsPerInch);
  /// The primary screen's horizontal dots per inch, read once per process.
  static int screenDotsPerInch();

  /// The SVG file drawn into a transparent pixmap of that size; a null pixmap (and a warning) when
  /// the file does not load.
  QPixmap renderSvg(const QString& fileName, const QSize& size);
  const QPixmap& triangle() const { return _triangle; }
  const QPixmap& checkMark() const { return _checkMark; }
  /// The check mark with every pixel's red, green and blue inverted and its alpha kept (not
  /// premultiplied, so the colours of translucent pixels survive).
  const QImage& invertedCheckMark() const { return _invertedCheckMark; }

  void polish(QWidget* widget) override;
  using QProxyStyle::polish;
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget = nullptr) const override;
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget = nullptr) const override;
  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                       const QWidget* widget = nullptr) const override;
  int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr) const override;
  int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                QStyleHintReturn* returnData = nullptr) const override;

  // Property::Observer
  void stateChanged(Property* property) override;

protected:
  bool event(QEvent* event) override;

private:
  void _reloadIcons();
  QRect _scrollBarRect(const QStyleOptionSlider& bar, SubControl subControl, const QWidget* widget) const;
  void _drawScrollBar(const QStyleOptionSlider& bar, QPainter* painter, const QWidget* widget) const;
  void _drawProgressContents(const QStyleOption* option, QPainter* painter) const;
  void _drawMenuItem(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;
  void _drawHeader(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;
  void _drawHeaderSection(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;

  VelkScriptRoot* const _scriptRoot;
  ilx::RefPtr<StateMap> _stateMap;
  ilx::RefPtr<Property> _skin;
  // Owned by the context object, which outlives this style; null without a state map.
  QObjColorProperty* _toolTipBackground = nullptr;
  QObjColorProperty* _toolTipText = nullptr;
  VelkFontProperty* _toolTipFont = nullptr;
  std::unique_ptr<Velk::QSvgRenderer> _renderer;
  QBasicTimer _reloadTimer;
  QPixmap _triangle;
  QPixmap _checkMark;
  QImage _invertedCheckMark;
  const int _minimumThumbLength;
};
