#pragma once
// The real pointer of the Xvfb display, driven by xdotool: what a user's hand does, delivered by
// the X server as it delivers a mouse's events.

#include <QCursor>
#include <QPoint>
#include <QProcess>
#include <QStringList>

#include "support/WaitUntil.h"

// Not "XPointer": Xlib names a type so, and a unity build may see both.
namespace ScreenPointer {

/// Runs xdotool with the arguments; true when it succeeded.
inline bool xdotool(const QStringList& arguments) {
  return QProcess::execute("xdotool", arguments) == 0;
}

/// Moves the pointer to the screen point and waits until Qt sees it there.
inline bool moveTo(const QPoint& at) {
  return xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())}) &&
         TestSupport::waitUntil([&] { return QCursor::pos() == at; });
}

/// Moves the pointer by (dx, dy) without waiting.
inline bool moveBy(int dx, int dy) {
  return xdotool({"mousemove_relative", "--", QString::number(dx), QString::number(dy)});
}

}  // namespace ScreenPointer
