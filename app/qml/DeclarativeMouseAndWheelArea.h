#pragma once
// The skin's mouse area that also reports the mouse wheel ("DeclarativeMouseAndWheelArea"):
// everything of Qt Quick's MouseArea, and every wheel event over it is taken and reported with its
// modifiers, so nothing beneath scrolls. The wheel is reported even while the area's `enabled` is
// false.
//
// Threads: GUI thread.

#include <QtQml/qqml.h>
#include <QtQuick/private/qquickmousearea_p.h>

class DeclarativeMouseAndWheelArea : public QQuickMouseArea {
  Q_OBJECT

public:
  explicit DeclarativeMouseAndWheelArea(QQuickItem* parent = nullptr);

signals:
  /// delta: eighths of a degree, 120 for one notch, positive away from the user; a horizontal
  /// wheel reports through the same signal.
  void wheel(int delta, Qt::KeyboardModifiers modifiers);

protected:
  void wheelEvent(QWheelEvent* event) override;
};

QML_DECLARE_TYPE(DeclarativeMouseAndWheelArea)
