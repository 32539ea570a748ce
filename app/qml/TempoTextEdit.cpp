#include "app/qml/TempoTextEdit.h"

#include <QDoubleValidator>
#include <QKeyEvent>
#include <QLocale>
#include <QMetaObject>
#include <QMouseEvent>

TempoTextEdit::TempoTextEdit(QQuickItem* parent) : ScalableTextInput(parent) {
  auto* validator = new QDoubleValidator(20.0, 400.0, 2, this);
  // Tempos are written with a point everywhere in the skin, whatever the user's locale.
  validator->setLocale(QLocale::c());
  validator->setNotation(QDoubleValidator::StandardNotation);
  setValidator(validator);
  setAutoScroll(false);
  setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton);
}

void TempoTextEdit::setEditing(bool editing) {
  if (editing == _editing)
    return;
  _editing = editing;
  emit editingChanged();
}

void TempoTextEdit::setShiftState(bool shiftState) {
  if (shiftState == _shiftState)
    return;
  _shiftState = shiftState;
  emit shiftStateChanged();
}

void TempoTextEdit::finishEdit() {
  if (!_editInProgress)
    return;
  _editInProgress = false;
  emit endEdit();
}

void TempoTextEdit::keyPressEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
    ScalableTextInput::keyPressEvent(event);
    return;
  }
  // Return never reaches the text: it ends an edit and is never an accepted input.
  event->accept();
  finishEdit();
}

// The view hands the scene a double click as a second press followed at once, within the same
// input event, by the double click itself, where the field counts the whole second click as the
// double click. So a press's signal waits until that input event is over, and a double click in
// the meantime takes its place. The press neither focuses the field nor moves its cursor.
void TempoTextEdit::mousePressEvent(QMouseEvent* event) {
  event->accept();
  _emitPress();  // an earlier press still waiting is a click of its own
  if (event->buttons() == Qt::RightButton)
    _pendingPress = Press::Learn;
  else if (event->modifiers() & Qt::ShiftModifier)
    _pendingPress = Press::Reset;
  else
    _pendingPress = Press::Tap;
  QMetaObject::invokeMethod(this, &TempoTextEdit::_emitPress, Qt::QueuedConnection);
}

void TempoTextEdit::_emitPress() {
  const Press press = _pendingPress;
  _pendingPress = Press::None;
  switch (press) {
    case Press::Tap:
      emit tap();
      break;
    case Press::Reset:
      emit reset();
      break;
    case Press::Learn:
      emit learn();
      break;
    case Press::None:
      break;
  }
}

void TempoTextEdit::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
}

void TempoTextEdit::mouseDoubleClickEvent(QMouseEvent* event) {
  event->accept();
  _pendingPress = Press::None;
  if (!(event->modifiers() & Qt::ShiftModifier)) {
    emit tap();
  } else if (!_editInProgress) {
    _editInProgress = true;
    emit edit();
  }
}
