#pragma once

#include <QObject>

#include <cstdint>

namespace Velk {

// The application-wide key filter of a program that forwards the keys typed in its windows to the
// engine: it keeps the last spontaneous key event and announces it. The panel's filter is the real
// one; programs take it through this interface so that each links the same class.
//
// Threads: the main (GUI) thread only.
class KeyboardHandler : public QObject {
  Q_OBJECT

public:
  // The last key event, as the filter kept it.
  struct LastKey {
    bool pressed = false;
    std::int32_t keyCode = 0;   // Qt's key numbering
    std::int32_t scanCode = 0;  // native scan code
    std::int32_t extra = 0;     // always 0
    bool autoRepeat = false;
  };

  using QObject::QObject;

  virtual LastKey lastKey() const = 0;
  // The caps-lock state the Caps Lock key last reported.
  virtual bool capsLock() const = 0;
  // With the flag cleared only releases of Shift, Control and Alt are reported.
  virtual void setEnabled(bool enabled) = 0;

signals:
  void keyTriggered();
  void capsLockTriggered();
};

}  // namespace Velk
