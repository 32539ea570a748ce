/*
 * Paints flat scroll bars, headers, progress bars, menu check marks and tooltips, and hands the
 * cases it does not take over to the base style. A skin change arrives in stateChanged, which only
 * starts a timer; event then has _reloadIcons render the icons and repaint the widgets. The
 * drawing methods read those cached icons, which stay null until the first reload. Scroll bar
 * geometry comes from one place, _scrollBarRect, so painting and Qt's own queries through
 * subControlRect agree. Headers are drawn in parts that go back through proxy(), so drawControl is
 * entered again for the section.
 */
#include "app/shell/panel/VelkStyle.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTimerEvent>
#include <QtGlobal>

#include "app/panel/PanelServices.h"
#include "app/panel/QObjColorProperty.h"
#include "app/panel/VelkFontProperty.h"
#include "app/panel/VelkScriptRoot.h"
#include "app/svg/SvgRenderer.h"
#include "common/state/StateMap.h"

namespace {

// Only text for the warning in renderSvg. It is a fixed literal, so it does not follow a change to
// that method's signature.
const char* const kRenderSvgSignature =
    "class QPixmap __thiscall VelkStyle::renderSvg(const class QString &,const class QSize &)";

// These metrics are plain pixels, returned by pixelMetric as they stand. Only the minimum thumb
// length is scaled with the screen's resolution.
constexpr int kScrollBarExtent = 17;
constexpr int kSplitterWidth = 7;
constexpr int kMenuPanelWidth = 1;
// Ranges beyond this give a thumb of the minimum length: the proportional one would be a sliver.
constexpr qint64 kLargestProportionalRange = 0x3fffffff;
const QSize kTriangleSize(12, 12);
const QSize kCheckMarkSize(10, 10);

// A dynamic property of the header view decides a first or last section's outer dot; without a
// widget every dot is drawn.
bool headerFlag(const QWidget* widget, const char* name) {
  // With a widget, a property that was never set is an invalid QVariant and reads as false, so the
  // outer dot is then left out.
  return !widget || widget->property(name).toBool();
}

}  // namespace

// QProxyStyle takes ownership of the base style created here. The minimum thumb length is fixed
// now, for the life of the style.
VelkStyle::VelkStyle(VelkScriptRoot* scriptRoot)
    : QProxyStyle(QStyleFactory::create("Windows")),
      _scriptRoot(scriptRoot),
      _stateMap(scriptRoot ? scriptRoot->stateMap() : nullptr),
      _renderer(std::make_unique<Velk::QSvgRenderer>()),
      _minimumThumbLength(minimumThumbLength(screenDotsPerInch())) {
  // Returning here leaves _skin and the three tooltip pointers null, which is why the destructor,
  // polish and drawPrimitive test them before use.
  if (!_stateMap) {
    qWarning("GUI: the widget style has no state map: no skin icons, tooltips in the palette's colours");
    return;
  }
  _skin = _stateMap->getProperty("/GUI/SelectSkin");
  _toolTipBackground = scriptRoot->getColorProperty("/Scheme/ToolTip/Background");
  _toolTipText = scriptRoot->getColorProperty("/Scheme/ToolTip/Font");
  _toolTipFont = scriptRoot->getPlatformFontProperty("/Scheme/Fonts/ToolTip");
  // Last: a skin already chosen reports at once and schedules the first icons.
  _skin->addObserver(this);
}

// The observer must be removed here: the property is reference counted and can live on in the
// state map, where it would otherwise keep a pointer to a destroyed style.
VelkStyle::~VelkStyle() {
  _reloadTimer.stop();
  if (_skin)
    _skin->removeObserver(this);
}

int VelkStyle::minimumThumbLength(int dotsPerInch) {
  // Multiplies before dividing to keep the integer result exact: 24 * 120 / 96 is 30, whereas 120
  // / 96 first would round the scale down to 1 and give 24.
  return 24 * dotsPerInch / 96;
}

int VelkStyle::screenDotsPerInch() {
  // The static is initialised by the first call, so a later change of primary screen or resolution
  // has no effect. Without a screen, 96 gives the unscaled lengths.
  static const int dotsPerInch = [] {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? qRound(screen->logicalDotsPerInchX()) : 96;
  }();
  return dotsPerInch;
}

void VelkStyle::stateChanged(Property* property) {
  // Starting a QBasicTimer that is already running replaces its timer, so several changes before
  // the next pass of the event loop end in a single reload.
  if (property == _skin.get())
    _reloadTimer.start(0, this);
}

bool VelkStyle::event(QEvent* event) {
  // QProxyStyle hands every event to the base style; the reload timer is this style's own.
  if (event->type() == QEvent::Timer && static_cast<QTimerEvent*>(event)->timerId() == _reloadTimer.timerId()) {
    // A QBasicTimer repeats until it is stopped. Without this the icons would be rendered again on
    // every pass of the event loop.
    _reloadTimer.stop();
    _reloadIcons();
    return true;
  }
  return QProxyStyle::event(event);
}

void VelkStyle::_reloadIcons() {
  // The skin folder is asked for at each reload rather than kept, so the icons come from the
  // folder that is current when the timer fires.
  PanelServices* services = _scriptRoot ? _scriptRoot->services() : nullptr;
  const QDir folder(QDir(services ? services->skinDir() : QString()).filePath("Svg"));
  _triangle = renderSvg(folder.filePath("Triangle.svg"), kTriangleSize);
  _checkMark = renderSvg(folder.filePath("Checkmark.svg"), kCheckMarkSize);
  // The loop below reads each pixel as a 32-bit QRgb, so the format has to be fixed first. Opaque
  // black (0, 0, 0, 255) becomes opaque white (255, 255, 255, 255). If the check mark failed to
  // load, the image is null, its height is 0 and the loop does nothing.
  _invertedCheckMark = _checkMark.toImage().convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < _invertedCheckMark.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(_invertedCheckMark.scanLine(y));
    for (int x = 0; x < _invertedCheckMark.width(); ++x)
      line[x] = qRgba(255 - qRed(line[x]), 255 - qGreen(line[x]), 255 - qBlue(line[x]), qAlpha(line[x]));
  }
  // The style keeps no list of the widgets that use it, so all of them are asked to repaint.
  // update() only schedules the painting, which happens after the new icons are in place.
  for (QWidget* widget : QApplication::allWidgets())
    widget->update();
}

QPixmap VelkStyle::renderSvg(const QString& fileName, const QSize& size) {
  if (!_renderer->load(fileName)) {
    qWarning() << "GUI:" << kRenderSvgSignature << "Failed to load SVG from:" << fileName;
    return QPixmap();
  }
  QPixmap pixmap(size);
  // A new pixmap's contents are undefined, so it must be cleared before the SVG is drawn over it.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  _renderer->render(&painter);
  return pixmap;
}

// ---- metrics and polish ------------------------------------------------------------------------

int VelkStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
  switch (metric) {
    case PM_ScrollBarExtent:
      return kScrollBarExtent;
    // _scrollBarRect reads this value back through proxy(), so the limit reported to Qt and the
    // one used for the thumb are the same.
    case PM_ScrollBarSliderMin:
      return _minimumThumbLength;
    case PM_SplitterWidth:
      return kSplitterWidth;
    case PM_MenuPanelWidth:
      return kMenuPanelWidth;
    default:
      return QProxyStyle::pixelMetric(metric, option, widget);
  }
}

int VelkStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                         QStyleHintReturn* returnData) const {
  // Turns off the offset light copy that the Windows style draws behind disabled text.
  if (hint == SH_EtchDisabledText)
    return 0;
  return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void VelkStyle::polish(QWidget* widget) {
  // With WA_Hover Qt repaints the widget when the mouse enters or leaves it. The lighter thumb in
  // _drawScrollBar depends on such repaints.
  if (qobject_cast<QScrollBar*>(widget) || qobject_cast<QSplitterHandle*>(widget))
    widget->setAttribute(Qt::WA_Hover);
  // Makes the splitter lay itself out again, so that its handles take the width pixelMetric gives.
  if (auto* splitter = qobject_cast<QSplitter*>(widget))
    splitter->refresh();
  // QTipLabel is private to Qt and cannot be used with qobject_cast, so it is recognised by its
  // exact class name.
  if (qstrcmp(widget->metaObject()->className(), "QTipLabel") == 0 && _toolTipText && _toolTipFont) {
    QPalette palette = widget->palette();
    // Qt's tooltip label draws its text in ToolTipText; Text is set as well for anything that
    // reads the plain text role.
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::ToolTipText})
      palette.setColor(role, _toolTipText->color());
    widget->setPalette(palette);
    widget->setFont(_toolTipFont->font());
  }
  QProxyStyle::polish(widget);
}

// ---- scroll bars -------------------------------------------------------------------------------

QRect VelkStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                                const QWidget* widget) const {
  if (control != CC_ScrollBar)
    return QProxyStyle::subControlRect(control, option, subControl, widget);
  // No step buttons: the ends of the bar belong to the page areas.
  if (subControl == SC_ScrollBarAddLine || subControl == SC_ScrollBarSubLine)
    return QRect();
  const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
  if (!bar)
    return QProxyStyle::subControlRect(control, option, subControl, widget);
  return _scrollBarRect(*bar, subControl, widget);
}

// Works along the bar in one dimension, measured from 0, and turns the result into a rectangle
// only at the end, where visualRect mirrors it for right-to-left layouts. The range is held in 64
// bits because maximum minus minimum can exceed an int.
QRect VelkStyle::_scrollBarRect(const QStyleOptionSlider& bar, SubControl subControl, const QWidget* widget) const {
  const bool horizontal = bar.orientation == Qt::Horizontal;
  const int length = horizontal ? bar.rect.width() : bar.rect.height();
  const int thickness = horizontal ? bar.rect.height() : bar.rect.width();
  const qint64 range = qint64(bar.maximum) - bar.minimum;
  const qint64 minimum = proxy()->pixelMetric(PM_ScrollBarSliderMin, &bar, widget);

  qint64 thumb = length;
  // A page step that cancels a negative range would divide by zero: such a bar gets the whole length.
  const qint64 proportionBase = range + bar.pageStep;
  // With no range there is nothing to scroll and the thumb keeps the whole length. Otherwise it
  // takes the page's share: for 0 to 900, page step 100 and length 300, that is 100 * 300 / 1000 =
  // 30 pixels, above the minimum of 24 at 96 dots per inch.
  if (range != 0 && proportionBase > 0) {
    thumb = qMax(qint64(bar.pageStep) * length / proportionBase, minimum);
    if (range > kLargestProportionalRange)
      thumb = minimum;
  }
  // The bar's length wins over the minimum: a bar 20 pixels long gets a thumb of 20, not 24. The
  // inner qMax keeps the upper bound from going below zero.
  thumb = qBound<qint64>(0, thumb, qMax(length, 0));
  const int thumbLength = int(thumb);
  // The thumb can travel only the length it does not cover itself. In the example above, position
  // 450 of 900 over 270 free pixels starts the thumb at 135. An upside-down bar counts from the
  // other end.
  const int start =
      sliderPositionFromValue(bar.minimum, bar.maximum, bar.sliderPosition, length - thumbLength, bar.upsideDown);

  int from = 0;
  int size = 0;
  // The two page areas and the thumb meet without gaps and add up to the length: here 0 to 135,
  // 135 to 165 and 165 to 300.
  switch (subControl) {
    case SC_ScrollBarSubPage:
      size = start;
      break;
    case SC_ScrollBarSlider:
      from = start;
      size = thumbLength;
      break;
    case SC_ScrollBarAddPage:
      from = start + thumbLength;
      size = length - from;
      break;
    case SC_ScrollBarGroove:
      size = length;
      break;
    default:
      return QRect();
  }
  const QRect rect = horizontal ? QRect(from, 0, size, thickness) : QRect(0, from, thickness, size);
  return visualRect(bar.direction, bar.rect, rect);
}

void VelkStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                   const QWidget* widget) const {
  if (control != CC_ScrollBar) {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    return;
  }
  if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option))
    _drawScrollBar(*bar, painter, widget);
}

void VelkStyle::_drawScrollBar(const QStyleOptionSlider& bar, QPainter* painter, const QWidget* widget) const {
  const QColor frame = bar.palette.color(QPalette::Window);
  const QColor groove = bar.palette.color(QPalette::Base);
  QColor thumb = bar.palette.color(QPalette::Button);
  // The thumb is the active sub-control while it is hovered or pressed; a factor of 150 makes its
  // colour half as bright again.
  if (bar.activeSubControls & SC_ScrollBarSlider)
    thumb = thumb.lighter(150);

  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(QPen(frame, 1.0, Qt::SolidLine));
  painter->setBrush(groove);
  painter->drawRect(bar.rect);

  const QRect thumbRect = subControlRect(CC_ScrollBar, &bar, SC_ScrollBarSlider, widget);
  const bool horizontal = bar.orientation == Qt::Horizontal;
  // The thumb is drawn narrower than the area that reacts to the mouse. On a bar 17 pixels thick,
  // 4 are taken from each side, leaving 9, and the radius of 4.5 makes the ends half circles.
  const QRect shrunk = horizontal ? thumbRect.adjusted(2, 4, -2, -4) : thumbRect.adjusted(4, 2, -4, -2);
  const qreal radius = (horizontal ? shrunk.height() : shrunk.width()) * 0.5;
  painter->setPen(Qt::NoPen);
  painter->setBrush(thumb);
  painter->drawRoundedRect(shrunk, radius, radius, Qt::AbsoluteSize);

  // QRect's right() and bottom() are the last pixels inside, so the mean is the middle pixel: 8
  // for 0 to 16. The groove-coloured dot then covers pixels 7 to 9.
  const QPoint centre((thumbRect.left() + thumbRect.right()) / 2, (thumbRect.top() + thumbRect.bottom()) / 2);
  painter->setBrush(groove);
  painter->drawEllipse(QRect(centre.x() - 1, centre.y() - 1, 3, 3));
  painter->restore();
}

// ---- controls ----------------------------------------------------------------------------------

void VelkStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                            const QWidget* widget) const {
  switch (element) {
    // The groove is deliberately left unpainted, so only the filled part of a progress bar shows.
    case CE_ProgressBarGroove:
      return;
    case CE_ProgressBarContents:
      _drawProgressContents(option, painter);
      return;
    case CE_MenuItem:
      _drawMenuItem(option, painter, widget);
      return;
    case CE_Header:
      _drawHeader(option, painter, widget);
      return;
    case CE_HeaderSection:
      _drawHeaderSection(option, painter, widget);
      return;
    default:
      QProxyStyle::drawControl(element, option, painter, widget);
  }
}

void VelkStyle::_drawProgressContents(const QStyleOption* option, QPainter* painter) const {
  const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option);
  if (!bar)
    return;
  // A busy bar (no range) shows no fill; the product of width and progress needs 64 bits.
  const qint64 range = qint64(bar->maximum) - bar->minimum;
  if (range <= 0)
    return;
  const qint64 width = bar->rect.width();
  // Progress outside the range is clamped to an empty or a full bar. With range 0 to 200, progress
  // 50 and width 120, the fill is 120 * 50 / 200 = 30 pixels.
  const qint64 fill = qBound<qint64>(0, width * (qint64(bar->progress) - bar->minimum) / range, width);
  painter->fillRect(QRect(bar->rect.left(), bar->rect.top(), int(fill), bar->rect.height()),
                    bar->palette.color(QPalette::Highlight));
}

void VelkStyle::_drawMenuItem(const QStyleOption* option, QPainter* painter, const QWidget* widget) const {
  const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
  if (!item)
    return;
  // The base style draws the item from a copy marked unchecked, so it adds no check mark of its
  // own; the skin's mark is painted on top afterwards.
  QStyleOptionMenuItem unchecked(*item);
  unchecked.checked = false;
  QProxyStyle::drawControl(CE_MenuItem, &unchecked, painter, widget);
  if (item->checkType == QStyleOptionMenuItem::NotCheckable || !item->checked)
    return;
  const QRect& rect = item->rect;
  // A selected item gets the mark as the skin supplies it, any other checked item the inverted
  // one. Both sit 4 pixels from the left and are centred in height: a 10-pixel mark in a 20-pixel
  // item starts 5 pixels down.
  if (item->state & State_Selected)
    painter->drawPixmap(rect.left() + 4, rect.top() + (rect.height() - _checkMark.height()) / 2, _checkMark);
  else
    painter->drawImage(rect.left() + 4, rect.top() + (rect.height() - _invertedCheckMark.height()) / 2,
                       _invertedCheckMark);
}

void VelkStyle::_drawHeader(const QStyleOption* option, QPainter* painter, const QWidget* widget) const {
  const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option);
  if (!header)
    return;
  QStyleOptionHeader centred(*header);
  centred.textAlignment = Qt::AlignCenter;
  // The delimiter dots reach over the section's edges.
  const bool clipping = painter->hasClipping();
  // Switches clipping off without discarding the clip region, so the call at the end can restore
  // it for whatever is painted next.
  painter->setClipping(false);

  proxy()->drawControl(CE_HeaderSection, &centred, painter, widget);
  const QRect label = subElementRect(SE_HeaderLabel, &centred, widget);
  if (label.isValid()) {
    QStyleOptionHeader labelOption(centred);
    labelOption.rect = label;
    proxy()->drawControl(CE_HeaderLabel, &labelOption, painter, widget);
  }
  if (header->sortIndicator != QStyleOptionHeader::None) {
    const QRect arrow = subElementRect(SE_HeaderArrow, &centred, widget);
    painter->save();
    // The origin moves to the arrow's place first, so that the flip below mirrors the triangle
    // about its own centre and not about the top of the widget. An arrow area higher than the icon
    // pushes it down by the difference: 16 against 12 gives 4 pixels.
    painter->translate((arrow.left() + arrow.right()) / 2,
                       (arrow.top() + arrow.bottom()) / 2 + arrow.height() - _triangle.height());
    if (header->sortIndicator == QStyleOptionHeader::SortUp)
      painter->scale(1, -1);
    // Drawn from minus half its size, so the triangle is centred on the moved origin and stays in
    // place when it is flipped.
    painter->drawPixmap(-(_triangle.width() / 2), -(_triangle.height() / 2), _triangle);
    painter->restore();
  }
  painter->setClipping(clipping);
}

void VelkStyle::_drawHeaderSection(const QStyleOption* option, QPainter* painter, const QWidget* widget) const {
  const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option);
  if (!header)
    return;
  const QRect& rect = header->rect;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->fillRect(rect, header->palette.color(QPalette::Base));
  painter->setPen(QPen(header->palette.color(QPalette::Window), 1.0, Qt::SolidLine));
  painter->drawLine(rect.topLeft(), rect.topRight());
  painter->drawLine(rect.bottomLeft(), rect.bottomRight());

  const QStyleOptionHeader::SectionPosition position = header->position;
  // A lone section counts as both first and last, so both of its dots depend on the widget's
  // flags.
  const bool first = position == QStyleOptionHeader::Beginning || position == QStyleOptionHeader::OnlyOneSection;
  const bool last = position == QStyleOptionHeader::End || position == QStyleOptionHeader::OnlyOneSection;
  // Edges between sections always get a dot; only the header's two outer ends ask the widget.
  const bool leftDot = !first || headerFlag(widget, "_velk_DrawLeftHeaderDelimiter");
  const bool rightDot = !last || headerFlag(widget, "_velk_DrawRightHeaderDelimiter");
  const int y = (rect.top() + rect.bottom()) / 2;
  painter->setPen(Qt::NoPen);
  painter->setBrush(header->palette.color(QPalette::WindowText));
  // The 5-pixel dot is centred on the edge pixel, so part of it lies in the neighbouring section.
  // That is why _drawHeader turns clipping off. Neighbours draw almost the same dot: a section
  // from 0 to 99 covers 97 to 101, the next one 98 to 102.
  if (leftDot)
    painter->drawEllipse(QRect(rect.left() - 2, y - 2, 5, 5));
  if (rightDot)
    painter->drawEllipse(QRect(rect.right() - 2, y - 2, 5, 5));
  painter->restore();
}

// ---- primitives --------------------------------------------------------------------------------

void VelkStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const {
  // A case that returns has replaced the base style's drawing; one that breaks falls through to
  // the base style below.
  switch (element) {
    case PE_FrameMenu:
      // Other widgets that ask for a menu frame get the base style's one.
      if (!qobject_cast<const QMenu*>(widget))
        break;
      if (const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option)) {
        painter->save();
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(frame->palette.color(QPalette::Window), frame->lineWidth, Qt::SolidLine));
        painter->drawRect(frame->rect.adjusted(0, 0, -1, 0));
        painter->restore();
      }
      return;
    case PE_PanelTipLabel: {
      const QPen pen = painter->pen();
      const QBrush brush = painter->brush();
      painter->setPen(Qt::NoPen);
      // The scheme's colour is read at each painting, so a tooltip drawn later uses the colour of
      // that moment.
      painter->setBrush(_toolTipBackground ? _toolTipBackground->color()
                                           : option->palette.color(QPalette::ToolTipBase));
      painter->setRenderHint(QPainter::Antialiasing);
      painter->drawRoundedRect(option->rect, 4.0, 4.0, Qt::AbsoluteSize);
      painter->setPen(pen);
      painter->setBrush(brush);
      return;
    }
    // Nothing is painted for the menu's panel, and the base style is not asked for its own.
    case PE_PanelMenu:
      return;
    default:
      break;
  }
  QProxyStyle::drawPrimitive(element, option, painter, widget);
}
