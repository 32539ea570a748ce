/*
 * Hosts the skin's QML scene in a widget and adds three services around it: frame timing, two
 * debug windows switched by constants in the state map, and tooltip routing. Each frame is timed
 * between the scene's synchronising and the end of its rendering, and the worst time is reported
 * at intervals. Input events go to the scene first and are then used to find the item whose
 * toolTip text is published through the script root. The script root is used throughout, so it
 * must outlive the view's activity.
 */
#include "app/panel/VelkDeclarativeView.h"

#include <QFocusEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>

#include "app/panel/MSDisplay.h"
#include "app/panel/PipeDebugWindow.h"
#include "app/panel/QObjProperty.h"
#include "app/panel/ResizeableWidget.h"
#include "app/panel/ThreadedStateMap.h"
#include "app/panel/VelkScriptRoot.h"
#include "common/state/translators/StringTranslator.h"

namespace {

// A null handle, a missing translator or one that is not a StringTranslator all count as off.
bool switchedOn(QObjProperty* handle) {
  auto* text = handle ? qobject_cast<StringTranslator*>(handle->translator()) : nullptr;
  return text && text->toBool();
}

}  // namespace

VelkDeclarativeView::VelkDeclarativeView(VelkScriptRoot* scriptRoot, QWidget* parent)
    : QQuickWidget(parent), _parentWidget(parent), _scriptRoot(scriptRoot) {
  // QQuickWidget synchronises and renders on the GUI thread, so both signals arrive here directly.
  connect(quickWindow(), &QQuickWindow::beforeSynchronizing, this, &VelkDeclarativeView::_frameStarted,
          Qt::DirectConnection);
  connect(quickWindow(), &QQuickWindow::afterRendering, this, &VelkDeclarativeView::_frameDone, Qt::DirectConnection);

  _showMSGraph = scriptRoot->getProperty("/Constants/ShowMSGraph");
  if (_showMSGraph) {
    connect(_showMSGraph, qOverload<>(&QObjProperty::translatorChanged), this, &VelkDeclarativeView::optChange);
  }
  // The signal tells only of later changes, so a constant that is already on has to be applied
  // here.
  if (switchedOn(_showMSGraph)) {
    optChange();
  }
  _showPipeMeterWindow = scriptRoot->getProperty("/Constants/ShowPipeMeterWindow");
  if (_showPipeMeterWindow) {
    connect(_showPipeMeterWindow, qOverload<>(&QObjProperty::translatorChanged), this,
            &VelkDeclarativeView::pipeDebugChange);
  }
  if (switchedOn(_showPipeMeterWindow)) {
    pipeDebugChange();
  }

  rootContext()->setContextProperty("Velk", scriptRoot);
  rootContext()->setContextProperty("Widget", this);
  rootContext()->setContextProperty("Window", this);
}

VelkDeclarativeView::~VelkDeclarativeView() {
  delete _pipeDebugWindow;
}

void VelkDeclarativeView::_frameStarted() {
  _frameClock.start();
}

void VelkDeclarativeView::_frameDone() {
  // A rendering without a synchronisation before it has no start time and is not counted;
  // invalidating the clock below keeps one start from being used twice.
  if (!_frameClock.isValid()) {
    return;
  }
  const double seconds = _frameClock.nsecsElapsed() / 1e9;
  _frameClock.invalidate();
  _maxRenderTime = std::max(_maxRenderTime, seconds);
  // The first report thus covers 51 frames, every later one 50.
  if (_frameCount == kFramesPerReport) {
    // Reported in milliseconds: a worst frame of 0.0125 s is published as 12.5.
    _scriptRoot->setDebugValue("RenderTime", QString::number(_maxRenderTime * 1000, 'g'));
    _frameCount = 0;
    _maxRenderTime = 0;
  }
  ++_frameCount;
  if (_msDisplay) {
    // Shifts the history one place towards its end, dropping the oldest value, so that slot 0
    // holds the newest. The ranges overlap, and copying from the back keeps values from being
    // overwritten before they are moved: a, b, c becomes a, a, b.
    std::copy_backward(_renderTimes.begin(), _renderTimes.end() - 1, _renderTimes.end());
    _renderTimes[0] = float(seconds);
    _msDisplay->update();
  }
}

void VelkDeclarativeView::optChange() {
  if (switchedOn(_showMSGraph)) {
    if (!_msDisplay) {
      _msDisplay = std::make_unique<MSDisplay>(this);
    }
    _msDisplay->show();
  } else {
    // Destroying the graph also stops the recording of frame times, which _frameDone does only
    // while it exists.
    _msDisplay.reset();
  }
}

void VelkDeclarativeView::pipeDebugChange() {
  if (!switchedOn(_showPipeMeterWindow)) {
    delete _pipeDebugWindow;
    return;
  }
  // The meter belongs to ThreadedStateMap, so with any other kind of state map no window opens. An
  // existing window is kept rather than doubled.
  auto* map = dynamic_cast<ThreadedStateMap*>(_scriptRoot->stateMap());
  if (!map || _pipeDebugWindow) {
    return;
  }
  // Every view shares the map's one meter: the map owns it and outlives the windows.
  _pipeDebugWindow = new PipeDebugWindow(map->pipeMeter(), nullptr, map);
  _pipeDebugWindow->setAttribute(Qt::WA_DeleteOnClose);
  _pipeDebugWindow->show();
}

void VelkDeclarativeView::moveWidget(int dx, int dy) {
  if (!_parentWidget) {
    return;
  }
  // The offsets are subtracted: from (300, 200), a call with 10 and -5 moves the parent to (290,
  // 205).
  const QPoint target = _parentWidget->pos() - QPoint(dx, dy);
  if (auto* window = qobject_cast<ResizeableWidget*>(_parentWidget)) {
    window->move(target.x(), target.y());
  } else {
    _parentWidget->move(target);
  }
}

void VelkDeclarativeView::setMouseCursor(int shape) {
  if (_parentWidget) {
    _parentWidget->setCursor(QCursor(Qt::CursorShape(shape)));
  }
}

// Searches depth first, with pos in root's own coordinates. An invisible item hides its whole
// subtree. Children are searched even when pos lies outside root, so a child reaching beyond its
// parent is still found, and an item without a tooltip does not block those beneath it.
QQuickItem* VelkDeclarativeView::toolTipItemAt(QQuickItem* root, const QPointF& pos) {
  if (!root || !root->isVisible()) {
    return nullptr;
  }
  QList<QQuickItem*> children = root->childItems();
  // Later children and higher z paint above: search from the top.
  std::stable_sort(children.begin(), children.end(),
                   [](const QQuickItem* a, const QQuickItem* b) { return a->z() < b->z(); });
  // Walking backwards over the stable order tries the topmost first: children A, B, C with z 0, 1,
  // 0 sort to A, C, B and are tried as B, C, A.
  for (auto child = children.crbegin(); child != children.crend(); ++child) {
    if (QQuickItem* found = toolTipItemAt(*child, root->mapToItem(*child, pos))) {
      return found;
    }
  }
  // Reached only when no descendant matched, so the innermost tooltip wins. An item without a
  // toolTip property yields an empty text and is passed over.
  if (root->contains(pos) && !root->property("toolTip").toString().isEmpty()) {
    return root;
  }
  return nullptr;
}

void VelkDeclarativeView::_publishToolTip(QQuickItem* item) {
  _scriptRoot->setToolTip(item ? item->property("toolTip").toString() : QString());
}

bool VelkDeclarativeView::_showsToolTipAt(const QPoint& pos) const {
  // The browser item knows where its widgets lie in this view (a null rectangle when they do not).
  auto* browser = qobject_cast<QQuickItem*>(_scriptRoot->browserItem());
  // Stays null unless the call fills it, and a null rectangle contains no point. A browser in
  // another window is ruled out first, because its rectangle would not relate to this view; an
  // item lacking the method makes invokeMethod return false.
  QRect area;
  if (!browser || browser->window() != quickWindow() ||
      !QMetaObject::invokeMethod(browser, "browserViewRect", Qt::DirectConnection, Q_RETURN_ARG(QRect, area)))
    return false;
  return area.contains(pos);
}

bool VelkDeclarativeView::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    // Qt's tooltip windows show over the browser only; the skin shows every other tooltip itself.
    if (!_showsToolTipAt(static_cast<QHelpEvent*>(event)->pos())) {
      // Reporting the event as handled keeps the base class from acting on it.
      return true;
    }
    return QQuickWidget::event(event);
  }
  // The scene handles the event first, so the tooltip search sees the items as that handling left
  // them. Routing does not alter the returned result.
  const bool handled = QQuickWidget::event(event);
  _routeToolTip(event);
  return handled;
}

void VelkDeclarativeView::_routeToolTip(QEvent* event) {
  QQuickItem* root = quickWindow()->contentItem();
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::LeftButton) {
        _toolTipItem = toolTipItemAt(root, mouse->localPos());
        _publishToolTip(_toolTipItem);
        // A double click records its item without setting the flag, so moves after it look up the
        // item under the pointer.
        if (event->type() == QEvent::MouseButtonPress) {
          _leftButtonDown = true;
        }
      }
      break;
    }
    case QEvent::MouseButtonRelease:
      if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // Publishes the pressed item's text once more, even if the pointer has left it; the next
        // move searches afresh.
        _publishToolTip(_toolTipItem);
        _leftButtonDown = false;
        _toolTipItem = nullptr;
      }
      break;
    case QEvent::MouseMove:
      // The pressed item keeps its tooltip during a drag.
      _publishToolTip(_leftButtonDown ? _toolTipItem.data()
                                      : toolTipItemAt(root, static_cast<QMouseEvent*>(event)->localPos()));
      break;
    case QEvent::Wheel:
      _publishToolTip(toolTipItemAt(root, static_cast<QWheelEvent*>(event)->position()));
      break;
    default:
      break;
  }
}

void VelkDeclarativeView::focusInEvent(QFocusEvent* event) {
  event->accept();
  // Emitted before the base class runs, so directly connected listeners act before the scene
  // learns of the focus change.
  emit gotFocus();
  QQuickWidget::focusInEvent(event);
}

void VelkDeclarativeView::focusOutEvent(QFocusEvent* event) {
  event->accept();
  emit lostFocus();
  QQuickWidget::focusOutEvent(event);
}
