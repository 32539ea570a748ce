#pragma once
// The skin's tempo (BPM) field ("VelkTempoTextEdit"): a text input that accepts tempos from 20 to
// 400 with at most two decimals, written with a point whatever the user's locale, and whose mouse
// is a tap-tempo button. A left click taps, a Shift click resets, a right click learns; a Shift
// double click starts typing a tempo (edit) and Return or Enter ends it (endEdit). What the signals
// do is the skin's, which also keeps its state in `editing` and `shiftState`; the field never reads
// them.
//
// Threads: GUI thread.

#include <QtQml/qqml.h>

#include "app/qml/ScalableTextInput.h"

class TempoTextEdit : public ScalableTextInput {
  Q_OBJECT
  Q_PROPERTY(bool editing READ editing WRITE setEditing NOTIFY editingChanged)
  Q_PROPERTY(bool shiftState READ shiftState WRITE setShiftState NOTIFY shiftStateChanged)

public:
  explicit TempoTextEdit(QQuickItem* parent = nullptr);

  bool editing() const { return _editing; }
  void setEditing(bool editing);
  bool shiftState() const { return _shiftState; }
  void setShiftState(bool shiftState);

  /// Ends an edit a Shift double click started (endEdit); nothing without one.
  Q_INVOKABLE void finishEdit();

signals:
  void tap();
  void reset();
  void edit();
  void endEdit();
  void editingChanged();
  void shiftStateChanged();
  void learn();

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
  enum class Press { None, Tap, Reset, Learn };
  void _emitPress();

  bool _editing = false;
  bool _shiftState = false;
  bool _editInProgress = false;
  // The signal of the last press, until the event that delivered it is over (see mousePressEvent).
  Press _pendingPress = Press::None;
};

QML_DECLARE_TYPE(TempoTextEdit)
