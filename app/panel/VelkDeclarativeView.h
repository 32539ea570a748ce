#pragma once
// The panel's QML view: shows a skin file in the GUI root window or in a QML dialog. The skin
// reaches the window that holds it through the context properties "Widget" and "Window" (to move
// it and set its cursor); tooltips of QML items go to the context object's "toolTip" instead of
// Qt's tooltip windows (those show over the browser item only); the slowest frame of every 50 is
// published as the debug value "RenderTime"; two constants open the frame-time graph and the pipe
// traffic window.
//
// Threads: GUI thread (QQuickWidget renders on it).

#include <QElapsedTimer>
#include <QPointer>
#include <QQuickWidget>
#include <array>
#include <memory>

#include "app/panel/PipeDebugWindow.h"

class MSDisplay;
class QObjProperty;
class QQuickItem;
class VelkScriptRoot;

class VelkDeclarativeView : public QQuickWidget {
  Q_OBJECT
public:
  static constexpr int kRenderTimeCount = 1000;
  static constexpr int kFramesPerReport = 50;

  VelkDeclarativeView(VelkScriptRoot* scriptRoot, QWidget* parent);
  ~VelkDeclarativeView() override;

  /// Frame times in seconds, newest first; filled only while the graph window exists.
  const std::array<float, kRenderTimeCount>& renderTimes() const { return _renderTimes; }
  MSDisplay* msDisplay() const { return _msDisplay.get(); }
  PipeDebugWindow* pipeDebugWindow() const { return _pipeDebugWindow; }

  /// The topmost item under pos (in root coordinates) whose "toolTip" is not empty, or null.
  static QQuickItem* toolTipItemAt(QQuickItem* root, const QPointF& pos);

signals:
  void gotFocus();
  void lostFocus();

public slots:
  void optChange();
  void pipeDebugChange();
  /// Moves the window that holds the view by (-dx, -dy).
  void moveWidget(int dx, int dy);
  void setMouseCursor(int shape);

protected:
  bool event(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

private:
  void _frameStarted();
  void _frameDone();
  void _routeToolTip(QEvent* event);
  void _publishToolTip(QQuickItem* item);
  bool _showsToolTipAt(const QPoint& pos) const;

  std::array<float, kRenderTimeCount> _renderTimes{};
  QWidget* const _parentWidget;
  VelkScriptRoot* const _scriptRoot;
  QElapsedTimer _frameClock;
  double _maxRenderTime = 0;
  int _frameCount = 0;
  std::unique_ptr<MSDisplay> _msDisplay;
  QObjProperty* _showMSGraph = nullptr;
  // The window deletes itself when closed; the meter stays with the state map.
  QPointer<PipeDebugWindow> _pipeDebugWindow;
  QObjProperty* _showPipeMeterWindow = nullptr;
  QPointer<QQuickItem> _toolTipItem;
  bool _leftButtonDown = false;
};
