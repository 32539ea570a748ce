/*
 * Wraps a QWidgetLineControl as a Qt Quick item: input events go into the control, and its signals
 * come back through private slots that resize, scroll and repaint the item and emit the QML
 * signals. The control holds the text, cursor and selection, while the item keeps copies of the
 * last selection ends and validity so that it can signal real changes. Painting, mouse mapping and
 * the cursor delegate all share one offset, built from the stored horizontal scroll. That scroll
 * must therefore be recomputed after a change of text, width, alignment or scroll mode, and after
 * the item's size has been updated.
 */
#include "app/qml/ScalableTextInput.h"

#include <QtWidgets/private/qwidgetlinecontrol_p.h>
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QInputMethod>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlInfo>
#include <QStyleHints>
#include <QValidator>
#include <cmath>

#include "app/qml/DevicePixels.h"

ScalableTextInput::ScalableTextInput(QQuickItem* parent)
    : QQuickPaintedItem(parent), _control(std::make_unique<QWidgetLineControl>(QString())) {
  new DevicePixels(this);  // a child: follows the scale the window shows the field at
  _control->setCursorWidth(1);
  _control->setPasswordCharacter(QLatin1Char('*'));
  // A Qt Quick item accepts no mouse buttons by default, so without this the press, move and
  // release handlers would not run.
  setAcceptedMouseButtons(Qt::LeftButton);
  setFlag(ItemAcceptsInputMethod);
  QWidgetLineControl* control = _control.get();
  connect(control, &QWidgetLineControl::cursorPositionChanged, this, &ScalableTextInput::_cursorPosChanged);
  connect(control, &QWidgetLineControl::selectionChanged, this, &ScalableTextInput::_selectionChanged);
  connect(control, &QWidgetLineControl::textChanged, this, &ScalableTextInput::_textChanged);
  connect(control, &QWidgetLineControl::accepted, this, &ScalableTextInput::accepted);
  connect(control, &QWidgetLineControl::updateNeeded, this, [this] { update(); });
  // Text, size and validity need a first value here, since the slots run only on later changes.
  // Seeding _oldValidity from the control keeps the first edit from announcing a change of
  // validity that did not happen.
  _updateSize(true);
  _oldValidity = _control->hasAcceptableInput();
  // The colour setters compare with these copies, so they start as what the control really draws
  // with.
  _selectedTextColor = _control->palette().color(QPalette::HighlightedText);
  _selectionColor = _control->palette().color(QPalette::Highlight);
}

// Defined here and not in the header, because the unique_ptr needs the complete QWidgetLineControl
// to delete it and the header only declares that class.
ScalableTextInput::~ScalableTextInput() = default;

QString ScalableTextInput::text() const {
  return _control->text();
}

// Setting a line edit's text clears its undo history and moves the cursor to the end, so an equal
// text must leave the control alone. The change signals come from _textChanged.
void ScalableTextInput::setText(const QString& text) {
  if (text == _control->text())
    return;
  _control->setText(text);
}

// The text colour never enters the control's palette: paint sets it as the painter's pen.
void ScalableTextInput::setColor(const QColor& color) {
  if (color == _color)
    return;
  _color = color;
  update();
  emit colorChanged(color);
}

void ScalableTextInput::setSelectionColor(const QColor& color) {
  if (color == _selectionColor)
    return;
  _selectionColor = color;
  _setPaletteColor(QPalette::Highlight, color);
  emit selectionColorChanged(color);
}

void ScalableTextInput::setSelectedTextColor(const QColor& color) {
  if (color == _selectedTextColor)
    return;
  _selectedTextColor = color;
  _setPaletteColor(QPalette::HighlightedText, color);
  emit selectedTextColorChanged(color);
}

// Edits a copy of the palette and hands it back, for all colour groups, so that the selection
// looks the same whichever group the control draws with.
void ScalableTextInput::_setPaletteColor(QPalette::ColorRole role, const QColor& color) {
  QPalette palette = _control->palette();
  palette.setBrush(QPalette::All, role, color);
  _control->setPalette(palette);
  update();
}

void ScalableTextInput::setFont(const QFont& font) {
  if (font == _font)
    return;
  _font = font;
  // The control needs the new font before _moveCursor and _updateSize run, as both take their
  // measurements from it.
  _control->setFont(font);
  if (_cursorItem) {
    _cursorItem->setHeight(QFontMetrics(font).height());
    _moveCursor();
  }
  _updateSize(true);
  emit fontChanged(font);
}

void ScalableTextInput::setHAlign(HAlignment align) {
  if (align == _hAlign)
    return;
  _hAlign = align;
  // This only schedules a paint, so the offset computed on the next line is already the one drawn.
  update();
  _updateHorizontalScroll();
  emit horizontalAlignmentChanged(align);
}

bool ScalableTextInput::isReadOnly() const {
  return _control->isReadOnly();
}

void ScalableTextInput::setReadOnly(bool readOnly) {
  if (readOnly == _control->isReadOnly())
    return;
  _control->setReadOnly(readOnly);
  emit readOnlyChanged(readOnly);
}

// Also called by itemChange with the focus state, so a value set from QML lasts only until the
// focus next changes.
void ScalableTextInput::setCursorVisible(bool visible) {
  if (visible == _cursorVisible)
    return;
  _cursorVisible = visible;
  _control->setBlinkingCursorEnabled(visible);
  update();
  emit cursorVisibleChanged(visible);
}

int ScalableTextInput::cursorPosition() const {
  return _control->cursor();
}

// Moves without keeping the anchor, which drops a selection; moveCursorSelection is the variant
// that extends it.
void ScalableTextInput::setCursorPosition(int position) {
  _control->moveCursor(position);
}

QRect ScalableTextInput::cursorRectangle() const {
  QRect rectangle = _control->cursorRect();
  rectangle.setBottom(rectangle.bottom() - 1);
  return rectangle;
}

// When one component replaces another, the old cursor item stays until _createCursor has the new
// component ready. With a null component the item is deleted, its guarded pointer becomes null,
// and paint draws the control's own cursor again.
void ScalableTextInput::setCursorDelegate(QQmlComponent* component) {
  if (component == _cursorComponent)
    return;
  _cursorComponent = component;
  if (!component) {
    disconnect(_control.get(), &QWidgetLineControl::cursorPositionChanged, this, &ScalableTextInput::_moveCursor);
    delete _cursorItem;
  } else {
    _startCreatingCursor();
  }
  emit cursorDelegateChanged();
}

// Handles the three states a component can be in: ready creates at once, loading waits for the
// status change, anything else is reported. The unique connections keep repeated delegate changes
// from running a slot several times per signal.
void ScalableTextInput::_startCreatingCursor() {
  connect(_control.get(), &QWidgetLineControl::cursorPositionChanged, this, &ScalableTextInput::_moveCursor,
          Qt::UniqueConnection);
  if (_cursorComponent->isReady()) {
    _createCursor();
  } else if (_cursorComponent->isLoading()) {
    connect(_cursorComponent, &QQmlComponent::statusChanged, this, &ScalableTextInput::_createCursor,
            Qt::UniqueConnection);
  } else {
    _reportCursorError("Could not load cursor delegate");
  }
}

void ScalableTextInput::_reportCursorError(const char* message) {
  qmlInfo(this, _cursorComponent ? _cursorComponent->errors() : QList<QQmlError>()) << tr(message);
}

// Runs either directly or on a status change, so it checks the component again: it may have been
// destroyed, have failed or still be loading by then.
void ScalableTextInput::_createCursor() {
  if (!_cursorComponent)
    return;
  if (_cursorComponent->isError()) {
    _reportCursorError("Could not load cursor delegate");
    return;
  }
  if (!_cursorComponent->isReady())
    return;
  delete _cursorItem;
  QObject* object = _cursorComponent->create();
  _cursorItem = qobject_cast<QQuickItem*>(object);
  // The delegate's root may be a plain QObject, which the cast turns into null; the object is then
  // deleted here because nothing else owns it yet.
  if (!_cursorItem) {
    delete object;
    _reportCursorError("Could not instantiate cursor delegate");
    return;
  }
  // The QObject parent gives ownership, the parent item makes it visible inside the field; both
  // are needed.
  _cursorItem->setParent(this);
  _cursorItem->setParentItem(this);
  _cursorItem->setX(_control->cursorToX() + _textOffset().x());
  _cursorItem->setHeight(_control->height() - 1);
  update();
}

void ScalableTextInput::_moveCursor() {
  if (!_cursorItem)
    return;
  // Must come first, since _textOffset reads the scroll position this updates.
  _updateHorizontalScroll();
  _cursorItem->setX(_control->cursorToX() + _textOffset().x());
}

QString ScalableTextInput::selectedText() const {
  return _control->selectedText();
}

int ScalableTextInput::maxLength() const {
  return _control->maxLength();
}

void ScalableTextInput::setMaxLength(int length) {
  // The control cuts its text to the new length; a mask fixes the length itself.
  _control->setMaxLength(length);
  emit maximumLengthChanged(length);
}

QValidator* ScalableTextInput::validator() const {
  // The control hands out a const pointer, while the QML property needs a mutable one.
  return const_cast<QValidator*>(_control->validator());
}

void ScalableTextInput::setValidator(QValidator* validator) {
  if (validator == _control->validator())
    return;
  // The control keeps it in a guarded pointer: a validator the skin destroys is dropped.
  _control->setValidator(validator);
  if (!_control->hasAcceptableInput()) {
    _oldValidity = false;
    emit acceptableInputChanged();
  }
  emit validatorChanged();
}

QString ScalableTextInput::inputMask() const {
  return _control->inputMask();
}

void ScalableTextInput::setInputMask(const QString& mask) {
  if (mask == _control->inputMask())
    return;
  _control->setInputMask(mask);  // moves the cursor to the first blank
  emit inputMaskChanged(_control->inputMask());
}

void ScalableTextInput::setInputMethodHints(Qt::InputMethodHints hints) {
  _inputMethodHints = hints;
  updateInputMethod(Qt::ImHints);
}

bool ScalableTextInput::hasAcceptableInput() const {
  return _control->hasAcceptableInput();
}

ScalableTextInput::EchoMode ScalableTextInput::echoMode() const {
  return EchoMode(_control->echoMode());
}

// Adjusts the hint bits along with the mode. Password sets hidden text, no auto-uppercase and no
// prediction; PasswordEchoOnEdit sets only the last two; Normal clears all three. Hints for these
// bits set earlier from QML are overwritten, so they have to be set after the mode.
void ScalableTextInput::setEchoMode(EchoMode mode) {
  if (mode == echoMode())
    return;
  Qt::InputMethodHints hints = _inputMethodHints;
  if (mode == Password || mode == NoEcho)
    hints |= Qt::ImhHiddenText;
  else
    hints &= ~Qt::ImhHiddenText;
  if (mode != Normal)
    hints |= Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText;
  else
    hints &= ~(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
  setInputMethodHints(hints);
  _control->setEchoMode(mode);
  update();
  emit echoModeChanged(echoMode());
}

void ScalableTextInput::setFocusOnPress(bool focusOnPress) {
  if (focusOnPress == _focusOnPress)
    return;
  _focusOnPress = focusOnPress;
  emit activeFocusOnPressChanged(focusOnPress);
}

QString ScalableTextInput::passwordCharacter() const {
  return QString(_control->passwordCharacter());
}

void ScalableTextInput::setPasswordCharacter(const QString& character) {
  if (character.isEmpty())
    return;
  emit passwordCharacterChanged();
  _control->setPasswordCharacter(character.at(0));
}

QString ScalableTextInput::displayText() const {
  return _control->displayText();
}

// The mode decides whether _textOffset adds or subtracts _hscroll, so the stored value is
// meaningless in the other mode until it is recomputed here.
void ScalableTextInput::setAutoScroll(bool autoScroll) {
  if (autoScroll == _autoScroll)
    return;
  _autoScroll = autoScroll;
  _updateSize(true);
  _updateHorizontalScroll();
  emit autoScrollChanged(autoScroll);
}

void ScalableTextInput::setSelectByMouse(bool selectByMouse) {
  if (selectByMouse == _selectByMouse)
    return;
  _selectByMouse = selectByMouse;
  emit selectByMouseChanged(selectByMouse);
}

int ScalableTextInput::positionAt(int x) const {
  return _positionUnder(x);
}

// Takes the control's x for the position and shifts it into item coordinates, the reverse of
// _positionUnder.
QRectF ScalableTextInput::positionToRectangle(int pos) const {
  return QRectF(_control->cursorToX(pos) + _textOffset().x(), 0, _control->cursorWidth(), cursorRectangle().height());
}

void ScalableTextInput::moveCursorSelection(int pos) {
  _control->moveCursor(pos, true);
  _updateHorizontalScroll();
}

// Desktop Linux has no software keyboard: the input method ignores both requests.
void ScalableTextInput::openSoftwareInputPanel() {
  QGuiApplication::inputMethod()->show();
}

void ScalableTextInput::closeSoftwareInputPanel() {
  QGuiApplication::inputMethod()->hide();
}

void ScalableTextInput::selectAll() {
  _control->setSelection(0, _control->text().length());
}

void ScalableTextInput::selectWord() {
  _control->selectWordAtPos(_control->cursor());
}

void ScalableTextInput::select(int start, int end) {
  const int length = _control->text().length();
  // Out-of-range ends are refused, not clamped: with five characters, select(2, 6) does nothing,
  // while select(2, 5) selects to the end.
  if (start < 0 || end < 0 || start > length || end > length)
    return;
  // A start after the end selects backwards, leaving the cursor at the end.
  _control->setSelection(start, end - start);
}

void ScalableTextInput::cut() {
  _control->copy();
  _control->del();
}

void ScalableTextInput::copy() {
  _control->copy();
}

void ScalableTextInput::paste() {
  _control->paste();
}

void ScalableTextInput::_cursorPosChanged() {
  update();
  updateInputMethod();
  emit cursorPositionChanged();
  // Without a selection both remembered ends follow the cursor, which keeps them equal;
  // keyPressEvent relies on that to tell that nothing is selected. With a selection,
  // _selectionChanged sets them.
  if (!_control->hasSelectedText()) {
    if (_lastSelectionStart != _control->cursor()) {
      _lastSelectionStart = _control->cursor();
      emit selectionStartChanged();
    }
    if (_lastSelectionEnd != _control->cursor()) {
      _lastSelectionEnd = _control->cursor();
      emit selectionEndChanged();
    }
  }
}

void ScalableTextInput::_selectionChanged() {
  update();
  emit selectedTextChanged();
  // The control reports -1 when nothing is selected; the cursor position stands in, so QML sees an
  // empty range there.
  const int start = _control->selectionStart() == -1 ? _control->cursor() : _control->selectionStart();
  if (start != _lastSelectionStart) {
    _lastSelectionStart = start;
    emit selectionStartChanged();
  }
  const int end = _control->selectionEnd() == -1 ? _control->cursor() : _control->selectionEnd();
  if (end != _lastSelectionEnd) {
    _lastSelectionEnd = end;
    emit selectionEndChanged();
  }
}

void ScalableTextInput::_textChanged() {
  // The size goes first: a field without an explicit width takes the implicit one, and the scroll
  // is computed from the resulting width.
  _updateSize(true);
  _updateHorizontalScroll();
  updateInputMethod();
  emit textChanged();
  emit displayTextChanged();
  if (_control->hasAcceptableInput() != _oldValidity) {
    _oldValidity = _control->hasAcceptableInput();
    emit acceptableInputChanged();
  }
}

// The implicit size can change the real size, which is why the old one is noted first. A repaint
// is requested here only if the whole-pixel size stayed the same.
void ScalableTextInput::_updateSize(bool needsRedraw) {
  const int w = int(width());
  const int h = int(height());
  setImplicitHeight(_control->height() - 1);
  setImplicitWidth(qRound(_control->naturalTextWidth()));
  if (int(width()) == w && int(height()) == h && needsRedraw)
    update();
}

QRect ScalableTextInput::_wholePixelBounds() const {
  return boundingRect().toRect();
}

// Without autoScroll _hscroll is the text's left edge and is added; with it, _hscroll is the
// distance scrolled and is subtracted. The vertical part shifts the text by the difference between
// the control's ascent and the font's.
QPoint ScalableTextInput::_textOffset() const {
  if (!_autoScroll)
    return QPoint(_hscroll, 0);
  const QRect br = _wholePixelBounds();
  return QPoint(br.left() - _hscroll, br.top() - (_control->ascent() - QFontMetrics(_font).ascent()));
}

// Centred text of 40 pixels in a field of 100 starts at 30 in both modes: without autoScroll
// _hscroll is (100 - 40) * 0.5 = 30, with it (40 - 101) / 2 = -30, the bounds including a
// one-pixel cursor.
void ScalableTextInput::_updateHorizontalScroll() {
  const int textWidth = qRound(_control->naturalTextWidth());
  const int align = _hAlign & ~(Qt::AlignVertical_Mask | Qt::AlignAbsolute);
  if (!_autoScroll) {
    if (align == AlignRight)
      _hscroll = int(width() - textWidth);
    else if (align == AlignHCenter)
      _hscroll = int((width() - textWidth) * 0.5);
    else
      _hscroll = 0;
    return;
  }
  const int cx = qRound(_control->cursorToX());
  const int boundsWidth = _wholePixelBounds().width();
  // Text that fits is only aligned, and a negative _hscroll pushes it to the right. Longer text
  // ignores the alignment and scrolls just far enough to show the cursor.
  if (textWidth <= boundsWidth) {
    if (align == AlignRight)
      _hscroll = textWidth - boundsWidth - 1;
    else if (align == AlignHCenter)
      _hscroll = (textWidth - boundsWidth) / 2;
    else
      _hscroll = 0;
  } else if (cx - _hscroll >= boundsWidth) {
    // Cursor beyond the right edge: at 150 in bounds of 101 the scroll becomes 50, which puts the
    // cursor on the last visible pixel, 100.
    _hscroll = cx - boundsWidth + 1;
  } else if (cx - _hscroll < 0 && _hscroll < textWidth) {
    // Cursor beyond the left edge: it becomes the first visible pixel.
    _hscroll = cx;
  } else if (textWidth - _hscroll < boundsWidth) {
    // Text got shorter and left a gap at the right: with 120 pixels of text scrolled by 50 in
    // bounds of 101, the scroll goes back to 20.
    _hscroll = textWidth - boundsWidth + 1;
  }
}

void ScalableTextInput::paint(QPainter* painter) {
  painter->setRenderHint(QPainter::TextAntialiasing);
  painter->save();
  painter->setPen(_color);
  int flags = QWidgetLineControl::DrawText;
  // The control's cursor is left out when a delegate item shows it instead, and in a read-only
  // field.
  if (!_control->isReadOnly() && _cursorVisible && !_cursorItem)
    flags |= QWidgetLineControl::DrawCursor;
  if (_control->hasSelectedText())
    flags |= QWidgetLineControl::DrawSelections;
  _control->draw(painter, _textOffset(), QRect(0, 0, int(width()), int(height())), flags);
  painter->restore();
}

// Wider than the item by the cursor, so that a cursor standing after the last character at the
// right edge still counts as inside. The scroll computation uses this width too.
QRectF ScalableTextInput::boundingRect() const {
  QRectF rectangle = QQuickPaintedItem::boundingRect();
  rectangle.setRight(rectangle.right() + (_cursorItem ? int(_cursorItem->width()) : _control->cursorWidth()));
  return rectangle;
}

QVariant ScalableTextInput::inputMethodQuery(Qt::InputMethodQuery query) const {
  switch (query) {
    case Qt::ImCursorRectangle:
      return _control->cursorRect();
    case Qt::ImFont:
      return _font;
    case Qt::ImCursorPosition:
      return _control->cursor();
    case Qt::ImSurroundingText:
      return text();
    case Qt::ImCurrentSelection:
      return selectedText();
    case Qt::ImMaximumTextLength:
      return maxLength();
    case Qt::ImAnchorPosition:
      // The anchor is the selection end where the cursor is not: for a selection from 2 to 5 with
      // the cursor at 2 it is 5. Without a selection it is the cursor itself.
      if (_control->selectionStart() == _control->selectionEnd())
        return _control->cursor();
      if (_control->selectionStart() == _control->cursor())
        return _control->selectionEnd();
      return _control->selectionStart();
    case Qt::ImHints:
      return int(_inputMethodHints);
    default:
      // Whether the item takes input at all is the base item's.
      return QQuickPaintedItem::inputMethodQuery(query);
  }
}

bool ScalableTextInput::event(QEvent* event) {
  // Keeps the window's shortcuts from taking the keys the field edits with (copy, undo, ...).
  if (event->type() == QEvent::ShortcutOverride)
    _control->processShortcutOverrideEvent(static_cast<QKeyEvent*>(event));
  return QQuickPaintedItem::event(event);
}

// _updateSize may change the width again and re-enter this method; that ends because setting the
// same implicit width a second time changes nothing.
void ScalableTextInput::geometryChanged(const QRectF& newGeometry, const QRectF& oldGeometry) {
  if (newGeometry.width() != oldGeometry.width()) {
    _updateSize(true);
    _updateHorizontalScroll();
  }
  QQuickPaintedItem::geometryChanged(newGeometry, oldGeometry);
}

void ScalableTextInput::itemChange(ItemChange change, const ItemChangeData& value) {
  if (change == ItemActiveFocusHasChanged) {
    const bool hasFocus = value.boolValue;
    setCursorVisible(hasFocus);
    // Leaving the field masks a password that was shown while being edited and drops the
    // selection.
    if (!hasFocus) {
      if (echoMode() == PasswordEchoOnEdit)
        _control->updatePasswordEchoEditing(false);
      _control->deselect();
    }
  }
  QQuickPaintedItem::itemChange(change, value);
}

void ScalableTextInput::focusInEvent(QFocusEvent* event) {
  if (_focusOnPress && !isReadOnly())
    openSoftwareInputPanel();
  QQuickPaintedItem::focusInEvent(event);
}

// The Keys attached object of the skin has seen the key before the item.
void ScalableTextInput::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  // Left and Right are tested without regard to modifiers, so Shift+Right at the end of the text
  // also goes to the parent items. With a selection they reach the control, even at the ends.
  const bool noSelection = _lastSelectionStart == _lastSelectionEnd;
  if (((key == Qt::Key_Up || key == Qt::Key_Down) && event->modifiers() == Qt::NoModifier) ||
      (noSelection && ((key == Qt::Key_Left && _control->cursor() == 0) ||
                       (key == Qt::Key_Right && _control->cursor() == _control->text().length())))) {
    event->ignore();
  } else {
    _control->processKeyEvent(event);
  }
  if (!event->isAccepted())
    QQuickPaintedItem::keyPressEvent(event);
}

void ScalableTextInput::inputMethodEvent(QInputMethodEvent* event) {
  // Starts out ignored, so that a read-only field passes the event on to the base item.
  event->ignore();
  if (!isReadOnly()) {
    _control->processInputMethodEvent(event);
    // Text still being composed is not yet part of text(), so the size cannot wait for
    // _textChanged.
    _updateSize(true);
  }
  if (!event->isAccepted())
    QQuickPaintedItem::inputMethodEvent(event);
}

// Subtracts the offset that paint adds: with the text drawn from 30, a click at 45 is looked up at
// 15 in the control.
int ScalableTextInput::_positionUnder(qreal x) const {
  return _control->xToPos(int(x) - _textOffset().x());
}

void ScalableTextInput::mousePressEvent(QMouseEvent* event) {
  if (_focusOnPress) {
    // Read before the focus is forced, because gaining focus already opens the panel in
    // focusInEvent. Only a press on a field that had focus asks for it here.
    const bool hadFocus = hasActiveFocus();
    forceActiveFocus(Qt::MouseFocusReason);
    if (hasActiveFocus() && hadFocus && !isReadOnly())
      openSoftwareInputPanel();
  }
  // Shift keeps the anchor and extends the selection to the clicked position, even when
  // selectByMouse is off.
  _control->moveCursor(_positionUnder(event->localPos().x()), event->modifiers() & Qt::ShiftModifier);
  event->accept();
}

void ScalableTextInput::mouseMoveEvent(QMouseEvent* event) {
  if (!_selectByMouse) {
    QQuickPaintedItem::mouseMoveEvent(event);
    return;
  }
  _control->moveCursor(_positionUnder(event->localPos().x()), true);
  event->accept();
}

void ScalableTextInput::mouseReleaseEvent(QMouseEvent* event) {
  // As a line edit does on X11: a selection made with the mouse becomes the primary selection.
  if (event->button() == Qt::LeftButton && QGuiApplication::clipboard()->supportsSelection())
    _control->copy(QClipboard::Selection);
  event->accept();
}

void ScalableTextInput::mouseDoubleClickEvent(QMouseEvent* event) {
  if (!_selectByMouse) {
    QQuickPaintedItem::mouseDoubleClickEvent(event);
    return;
  }
  _control->selectWordAtPos(_positionUnder(event->localPos().x()));
  event->accept();
}
