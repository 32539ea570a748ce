/*
 * Turns mouse and window-state events of a frameless window into resizing, cursor shapes and state
 * changes. While no drag runs, each mouse move works out an edge mask from the zones laid out in
 * resizeEvent; a press freezes that mask, and the following moves feed _resizeTo with steps of the
 * global cursor position. State changes arrive either through setWindowStateIndex or from the
 * window system through event(), and both keep the current and the previous index. The show
 * methods read the previous index to tell whether geometry() is worth keeping as the normal
 * geometry, so the indices must be updated before they are called.
 */
#include "app/panel/ResizeableWidget.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTimerEvent>

namespace {
// How often the cursor is checked while it rests on an edge: leaving the window over a child
// (the QML view) sends no leave event to this widget.
constexpr int kCursorPollMs = 100;
// The default geometry keeps this distance from the edges of a smaller available area.
constexpr int kDefaultMargin = 30;
}  // namespace

ResizeableWidget::ResizeableWidget(QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint) {
  // Without tracking, move events come only while a button is held, and the edge cursor could not
  // appear before a press.
  setMouseTracking(true);
}

ResizeableWidget::~ResizeableWidget() {
  _cursorTimer.stop();
}

QRect ResizeableWidget::_availableArea() const {
  QScreen* screen = this->screen();
  if (!screen) {
    screen = QGuiApplication::primaryScreen();
  }
  return screen ? screen->availableGeometry() : QRect(0, 0, _defaultSize.width(), _defaultSize.height());
}

void ResizeableWidget::setWindowStateIndex(int index) {
  if (index == _stateIndex) {
    return;
  }
  // Both indices change before the show call: showMaximized and showFullScreen decide from the
  // previous one whether to save the geometry.
  _previousStateIndex = _stateIndex;
  _stateIndex = index;
  switch (index) {
    case Minimized:
      showMinimized();
      break;
    case Maximized:
      showMaximized();
      break;
    case FullScreen:
      showFullScreen();
      break;
    default:
      showNormal();
      break;
  }
}

// With 1280x800 wanted in 1024x768 and a small minimum, the height becomes 738 and the width 1180;
// that is still too wide, so the width becomes 994 and the height 621, placed 15 from the left and
// 73 from the top.
QRect ResizeableWidget::defaultGeometry(const QRect& available, const QSize& defaultSize, const QSize& minimum) {
  const double ratio = double(defaultSize.width()) / defaultSize.height();
  int h = defaultSize.height();
  int w = defaultSize.width();
  if (h > available.height()) {
    h = available.height() - kDefaultMargin > minimum.height() ? available.height() - kDefaultMargin : minimum.height();
    w = int(h * ratio) > minimum.width() ? int(h * ratio) : minimum.width();
  }
  if (w > available.width()) {
    w = available.width() - kDefaultMargin > minimum.width() ? available.width() - kDefaultMargin : minimum.width();
    h = int(w / ratio) > minimum.height() ? int(w / ratio) : minimum.height();
  }
  return QRect(available.left() + (available.width() - w) / 2, available.top() + (available.height() - h) / 2, w, h);
}

bool ResizeableWidget::fitsOnAScreen(const QRect& stored, const QList<QRect>& screens) {
  if (!stored.isValid()) {
    return false;
  }
  for (const QRect& screen : screens) {
    if (screen.contains(stored)) {
      return true;
    }
  }
  return false;
}

void ResizeableWidget::restoreNormalGeometry(const QRect& stored) {
  QList<QRect> screens;
  for (QScreen* screen : QGuiApplication::screens()) {
    screens.append(screen->geometry());
  }
  _normalGeometry =
      fitsOnAScreen(stored, screens) ? stored : defaultGeometry(_availableArea(), _defaultSize, minimumSize());
}

void ResizeableWidget::move(int x, int y) {
  if (isMaximizedState() || isFullScreenState()) {
    return;
  }
  const int top = _availableArea().top();
  if (geometry().top() < top || y < top) {
    y = top;
  }
  QWidget::move(x, y);
}

// The maximised state is plain geometry to Qt, so leaving it takes only setGeometry; a real Qt
// state has to be cleared by the base class.
void ResizeableWidget::showNormal() {
  if (windowState() == Qt::WindowNoState) {
    setGeometry(_normalGeometry);
  } else {
    QWidget::showNormal();
  }
}

void ResizeableWidget::showMinimized() {
  QWidget::showMinimized();
}

void ResizeableWidget::showMaximized() {
  // At the first state change the normal geometry is the one restored at start: keep it.
  if (!(windowState() & Qt::WindowFullScreen) && _previousStateIndex != NotSet) {
    _normalGeometry = geometry();
  }
  setGeometry(_availableArea());
}

void ResizeableWidget::showFullScreen() {
  // A maximised window's geometry is the available area, not a normal geometry.
  if (_previousStateIndex != Maximized && _previousStateIndex != NotSet) {
    _normalGeometry = geometry();
  }
  QWidget::showFullScreen();
}

void ResizeableWidget::_clearEdges() {
  // The mask is zeroed first, so that _updateCursor picks the arrow and does not start the timer
  // again.
  _edgeMask = 0;
  _updateCursor();
  _cursorTimer.stop();
}

bool ResizeableWidget::event(QEvent* event) {
  // During a drag the cursor may outrun the edge and leave the window; clearing the mask then
  // would end the resize.
  if (event->type() == QEvent::Leave && !_dragging) {
    _clearEdges();
  } else if (event->type() == QEvent::WindowStateChange) {
    const Qt::WindowStates state = windowState();
    if (state == Qt::WindowNoState || state == Qt::WindowActive) {
      if (_previousStateIndex == Maximized) {
        // Back from the taskbar: the window was maximised before it was minimised.
        const QRect normal = _normalGeometry;
        if (_stateIndex != Maximized) {
          _previousStateIndex = _stateIndex;
          _stateIndex = Maximized;
          showMaximized();
        }
        // showMaximized has just saved the current geometry as the normal one, because the
        // previous index is now Minimized; the copy undoes that.
        _normalGeometry = normal;
      } else {
        _previousStateIndex = _stateIndex;
        _stateIndex = Normal;
      }
    } else if (state == Qt::WindowMinimized && _stateIndex != Minimized) {
      // Skipped when setWindowStateIndex has already recorded the change: a second pass would
      // overwrite a previous index of Maximized, which the restore branch relies on.
      _previousStateIndex = _stateIndex;
      _stateIndex = Minimized;
    }
  }
  return QWidget::event(event);
}

void ResizeableWidget::timerEvent(QTimerEvent* event) {
  if (event->timerId() != _cursorTimer.timerId()) {
    QWidget::timerEvent(event);
    return;
  }
  if (!_dragging && QApplication::widgetAt(QCursor::pos()) != this) {
    _clearEdges();
  }
}

void ResizeableWidget::mousePressEvent(QMouseEvent* event) {
  if (isMaximizedState() || isFullScreenState()) {
    return;
  }
  event->accept();
  _dragging = true;
  // Global coordinates, since local ones shift as soon as the left or top edge moves.
  _lastCursorPos = event->globalPos();
}

void ResizeableWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (isMaximizedState() || isFullScreenState()) {
    return;
  }
  event->accept();
  _dragging = false;
  setCursor(Qt::ArrowCursor);
}

void ResizeableWidget::mouseMoveEvent(QMouseEvent* event) {
  if (isMaximizedState() || isFullScreenState()) {
    return;
  }
  event->accept();
  const QPoint global = event->globalPos();
  if (_dragging) {
    _resizeTo(global);
  } else {
    _edgeMask = 0;
    // Same order as _edgeZones. A corner lies in two zones: (5, 5) with a border of 20 gives 1 | 2
    // = 3, left and top.
    const int bits[] = {LeftEdge, TopEdge, RightEdge, BottomEdge};
    for (int i = 0; i < 4; ++i) {
      if (_edgeZones[i].contains(event->pos())) {
        _edgeMask |= bits[i];
      }
    }
    _updateCursor();
  }
  _lastCursorPos = global;
}

void ResizeableWidget::_updateCursor() {
  if (_edgeMask != 0) {
    _cursorTimer.start(kCursorPollMs, this);
  }
  Qt::CursorShape shape = Qt::ArrowCursor;
  // Corners are compared exactly and first; the single-edge tests below would match them too.
  if (_edgeMask == (LeftEdge | TopEdge) || _edgeMask == (RightEdge | BottomEdge)) {
    shape = Qt::SizeFDiagCursor;
  } else if (_edgeMask == (TopEdge | RightEdge) || _edgeMask == (LeftEdge | BottomEdge)) {
    shape = Qt::SizeBDiagCursor;
  } else if (_edgeMask & (LeftEdge | RightEdge)) {
    shape = Qt::SizeHorCursor;
  } else if (_edgeMask & (TopEdge | BottomEdge)) {
    shape = Qt::SizeVerCursor;
  }
  setCursor(shape);
}

void ResizeableWidget::_resizeTo(const QPoint& cursor) {
  const int dx = cursor.x() - _lastCursorPos.x();
  const int dy = cursor.y() - _lastCursorPos.y();
  const QRect old = geometry();
  const QSize minimum = minimumSize();
  int x = old.x(), y = old.y(), w = old.width(), h = old.height();
  // At the minimum size an edge follows the cursor again only once the cursor has passed it.
  if ((_edgeMask & LeftEdge) && (w > minimum.width() || cursor.x() <= x)) {
    x += dx;
    w -= dx;
    // The opposite edge must stay put: x 100, width 500, minimum 400 and dx 150 give width 400 and
    // x 200, so the right side remains at 600.
    if (w < minimum.width()) {
      w = minimum.width();
      x = old.x() + old.width() - minimum.width();
    }
  }
  if ((_edgeMask & TopEdge) && (h > minimum.height() || cursor.y() <= y)) {
    y += dy;
    h -= dy;
    if (h < minimum.height()) {
      h = minimum.height();
      y = old.y() + old.height() - minimum.height();
    }
    const int top = _availableArea().top();
    // The part above the available area is cut from the height, which leaves the bottom edge where
    // it was.
    if (y < top) {
      h -= top - y;
      y = top;
    }
  }
  if ((_edgeMask & RightEdge) && (old.width() > minimum.width() || cursor.x() > x + old.width())) {
    w += dx;
  }
  if ((_edgeMask & BottomEdge) && (old.height() > minimum.height() || cursor.y() > y + old.height())) {
    h += dy;
  }
  // The right and bottom branches need no clamp of their own: setGeometry holds the size to the
  // minimum, and their origin does not move.
  setGeometry(x, y, w, h);
}

void ResizeableWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int b = _borderWidth, W = width(), H = height();
  _edgeZones = {QRect(0, 0, b, H), QRect(0, 0, W, b), QRect(W - b, 0, b, H), QRect(0, H - b, W, b)};
}
