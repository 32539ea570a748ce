#pragma once
// The skin's mouse area for controls changed by dragging ("CursorHidingMouseArea"): while a button
// is held the cursor is hidden, and from its first movement held in the middle of the primary
// screen; each movement is reported as a signed distance along the chosen axis, so a drag never runs
// into the screen's edge; the release puts the cursor back where the press happened. A press of the right button alone
// asks for controller learning instead and is left to the items below.
//
// Threads: GUI thread.

#include <QtQml/qqml.h>
#include <QPoint>
#include <QString>

#include "app/qml/DeclarativeMouseAndWheelArea.h"

class CursorHidingMouseArea : public DeclarativeMouseAndWheelArea {
  Q_OBJECT
  Q_PROPERTY(QString axis READ axis WRITE setAxis)

public:
  /// Takes the left and the right button.
  explicit CursorHidingMouseArea(QQuickItem* parent = nullptr);

  QString axis() const { return _axis; }
  /// "XAxis", "YAxis" or "XYAxis"; anything else stores "XYAxis".
  void setAxis(const QString& axis);
  /// A button holds the area: the cursor is hidden, and held at the pin once it moved.
  bool pinned() const { return _pinned; }

signals:
  /// Half the pointer's movement along the axis in screen pixels: right and up are positive.
  void moved(float distance);
  void learn();

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  /// A popup or another window took the mouse: the area lets go without a release.
  void mouseUngrabEvent() override;

private:
  bool _pinned = false;
  bool _warped = false;  // the cursor went to the pin since the press
  QPoint _pin;           // global screen coordinates
  QString _axis = "XYAxis";
  QPoint _pressPosition;  // global screen coordinates
};

QML_DECLARE_TYPE(CursorHidingMouseArea)
