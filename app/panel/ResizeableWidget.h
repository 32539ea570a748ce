#pragma once
// The panel's top-level window without a system frame. It gives what the missing frame would:
// resizing from every edge and corner with the matching cursor, a maximised state that fills the
// available area of its screen (kept by this class, so Qt's window state carries no flag for it),
// full screen, minimising, a remembered normal geometry and a default geometry when none is stored.
// Its state index mirrors the entries of "/GUI/WindowState": 0 normal, 1 minimised, 2 maximised,
// 3 full screen, -1 not set yet.
//
// Threads: GUI thread.

#include <QBasicTimer>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <array>

class ResizeableWidget : public QWidget {
  Q_OBJECT
public:
  enum Edge { LeftEdge = 1, TopEdge = 2, RightEdge = 4, BottomEdge = 8 };
  enum StateIndex { NotSet = -1, Normal = 0, Minimized = 1, Maximized = 2, FullScreen = 3 };

  explicit ResizeableWidget(QWidget* parent = nullptr);
  ~ResizeableWidget() override;

  virtual bool isNormalState() const { return _stateIndex == Normal; }
  virtual bool isMinimizedState() const { return _stateIndex == Minimized; }
  virtual bool isMaximizedState() const { return _stateIndex == Maximized; }
  virtual bool isFullScreenState() const { return _stateIndex == FullScreen; }
  int stateIndex() const { return _stateIndex; }

  /// Applies a state index; nothing when it is the current one.
  void setWindowStateIndex(int index);
  /// The normal geometry from a stored rectangle, or the default one when the stored rectangle is
  /// invalid or outside every screen. Does not move the window; showNormal applies it.
  void restoreNormalGeometry(const QRect& stored);
  QRect normalGeometry() const { return _normalGeometry; }

  /// The default geometry: defaultSize, shrunk to fit the available area with its aspect ratio
  /// kept (but never below minimum), centred in it.
  static QRect defaultGeometry(const QRect& available, const QSize& defaultSize, const QSize& minimum);
  /// True when stored is a valid rectangle wholly inside one of the screens.
  static bool fitsOnAScreen(const QRect& stored, const QList<QRect>& screens);

public slots:
  virtual void move(int x, int y);
  virtual void showNormal();
  virtual void showMinimized();
  virtual void showMaximized();
  virtual void showFullScreen();

protected:
  bool event(QEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  QRect _availableArea() const;
  void _updateCursor();
  void _resizeTo(const QPoint& cursor);
  void _clearEdges();

  QSize _defaultSize{1280, 800};
  QRect _normalGeometry;
  int _borderWidth = 20;
  int _edgeMask = 0;
  std::array<QRect, 4> _edgeZones;  // left, top, right, bottom
  QPoint _lastCursorPos;
  bool _dragging = false;
  QBasicTimer _cursorTimer;
  int _stateIndex = NotSet;
  int _previousStateIndex = NotSet;
};
