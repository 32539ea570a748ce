#pragma once
// An application-wide event filter that captures key events before any widget or QML item sees
// them, keeps the data of the last key event and announces it (keyTriggered, capsLockTriggered).
// Keys on the black list, and every key while capture is off, go on to the GUI; modifier presses
// are remembered whatever the capture, so that a modifier held while the application loses the
// keyboard still gets its release announced. The panel steers capture and black list through its
// keyboard states; the plug-in host keeps the defaults (capture on, empty black list).
//
// Threads: GUI thread; the signals are emitted from inside eventFilter.

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <array>
#include <functional>

class QKeyEvent;

namespace Velk {

class KeyboardHandler : public QObject {
  Q_OBJECT
public:
  explicit KeyboardHandler(QObject* parent = nullptr);

  bool eventFilter(QObject* watched, QEvent* event) override;

  void setCaptureEnabled(bool enabled) { _captureEnabled = enabled; }
  bool captureEnabled() const { return _captureEnabled; }
  void setBlackList(const QList<int>& keys) { _blackList = keys; }
  const QList<int>& blackList() const { return _blackList; }
  /// Asked at each press of a key that is no modifier: true when the focus takes it. The answer
  /// holds for the key's repeats and its release.
  using FocusTakes = std::function<bool(const QKeyEvent& press)>;
  void setFocusTakes(FocusTakes takes) { _focusTakes = std::move(takes); }

  // The last key event.
  bool pressed() const { return _pressed; }
  int key() const { return _key; }
  int scanCode() const { return _scanCode; }
  int reserved() const { return 0; }
  bool autoRepeat() const { return _autoRepeat; }
  bool capsLock() const { return _capsLock; }

signals:
  void keyTriggered();
  void capsLockTriggered();

private:
  struct ModifierSlot {
    int key;
    int scanCode = 0;
    bool held = false;
  };
  /// True when the event, which came to `window`, is consumed.
  bool _keyEvent(const QObject* window, QEvent* event);
  /// Whether the last key event goes to the focus.
  bool _focusTook(const QKeyEvent& event, bool modifier);
  void _releaseHeldModifiers();

  bool _captureEnabled = true;
  bool _pressed = false;
  int _key = 0;
  int _scanCode = 0;
  bool _autoRepeat = false;
  bool _capsLock = false;
  QList<int> _blackList;
  FocusTakes _focusTakes;
  QHash<int, const QObject*> _keysDown;    // scan codes pressed and not released since, and the
                                           // window each press came to
  QSet<int> _focusKeys;                    // scan codes whose press the focus took
  std::array<ModifierSlot, 4> _modifiers;  // Shift, Control, Alt, Meta
};

}  // namespace Velk
