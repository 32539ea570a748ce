#pragma once
// The skin's one-line text entry ("ScalableTextInput"). Qt's line-edit engine does the editing
// (cursor, selection, undo, clipboard, validator, input mask, echo modes, blinking cursor) and
// draws the text; the item adds the QML face, focus and mouse handling, horizontal scrolling and
// alignment, and an optional cursor delegate. It paints through the view's painter on every paint,
// with no cached pixmap, into a texture of one texel per device pixel, so that the glyphs stay
// sharp at any scale.
//
// Key rules the skins rely on: Up and Down without modifiers, and Left or Right at the end the
// cursor stands at without a selection, are left to the parent items (the skins move between
// fields with them).
//
// Threads: GUI thread (the panel's QQuickWidget paints there).

#include <QtQml/qqml.h>
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QRect>
#include <memory>

class QQmlComponent;
class QValidator;
class QWidgetLineControl;

class ScalableTextInput : public QQuickPaintedItem {
  Q_OBJECT
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
  Q_PROPERTY(QColor selectionColor READ selectionColor WRITE setSelectionColor NOTIFY selectionColorChanged)
  Q_PROPERTY(QColor selectedTextColor READ selectedTextColor WRITE setSelectedTextColor NOTIFY selectedTextColorChanged)
  Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged)
  Q_PROPERTY(HAlignment horizontalAlignment READ hAlign WRITE setHAlign NOTIFY horizontalAlignmentChanged)
  Q_PROPERTY(bool readOnly READ isReadOnly WRITE setReadOnly NOTIFY readOnlyChanged)
  Q_PROPERTY(bool cursorVisible READ isCursorVisible WRITE setCursorVisible NOTIFY cursorVisibleChanged)
  Q_PROPERTY(int cursorPosition READ cursorPosition WRITE setCursorPosition NOTIFY cursorPositionChanged)
  Q_PROPERTY(QRect cursorRectangle READ cursorRectangle NOTIFY cursorPositionChanged)
  Q_PROPERTY(QQmlComponent* cursorDelegate READ cursorDelegate WRITE setCursorDelegate NOTIFY cursorDelegateChanged)
  Q_PROPERTY(int selectionStart READ selectionStart NOTIFY selectionStartChanged)
  Q_PROPERTY(int selectionEnd READ selectionEnd NOTIFY selectionEndChanged)
  Q_PROPERTY(QString selectedText READ selectedText NOTIFY selectedTextChanged)
  Q_PROPERTY(int maximumLength READ maxLength WRITE setMaxLength NOTIFY maximumLengthChanged)
  Q_PROPERTY(QValidator* validator READ validator WRITE setValidator NOTIFY validatorChanged)
  Q_PROPERTY(QString inputMask READ inputMask WRITE setInputMask NOTIFY inputMaskChanged)
  Q_PROPERTY(Qt::InputMethodHints inputMethodHints READ inputMethodHints WRITE setInputMethodHints)
  Q_PROPERTY(bool acceptableInput READ hasAcceptableInput NOTIFY acceptableInputChanged)
  Q_PROPERTY(EchoMode echoMode READ echoMode WRITE setEchoMode NOTIFY echoModeChanged)
  Q_PROPERTY(bool activeFocusOnPress READ focusOnPress WRITE setFocusOnPress NOTIFY activeFocusOnPressChanged)
  Q_PROPERTY(
      QString passwordCharacter READ passwordCharacter WRITE setPasswordCharacter NOTIFY passwordCharacterChanged)
  Q_PROPERTY(QString displayText READ displayText NOTIFY displayTextChanged)
  Q_PROPERTY(bool autoScroll READ autoScroll WRITE setAutoScroll NOTIFY autoScrollChanged)
  Q_PROPERTY(bool selectByMouse READ selectByMouse WRITE setSelectByMouse NOTIFY selectByMouseChanged)

public:
  enum EchoMode { Normal = 0, NoEcho = 1, Password = 2, PasswordEchoOnEdit = 3 };
  Q_ENUM(EchoMode)
  enum HAlignment { AlignLeft = Qt::AlignLeft, AlignRight = Qt::AlignRight, AlignHCenter = Qt::AlignHCenter };
  Q_ENUM(HAlignment)

  explicit ScalableTextInput(QQuickItem* parent = nullptr);
  ~ScalableTextInput() override;

  QString text() const;
  void setText(const QString& text);
  QColor color() const { return _color; }
  void setColor(const QColor& color);
  QColor selectionColor() const { return _selectionColor; }
  void setSelectionColor(const QColor& color);
  QColor selectedTextColor() const { return _selectedTextColor; }
  void setSelectedTextColor(const QColor& color);
  QFont font() const { return _font; }
  void setFont(const QFont& font);
  HAlignment hAlign() const { return _hAlign; }
  void setHAlign(HAlignment align);
  bool isReadOnly() const;
  void setReadOnly(bool readOnly);
  bool isCursorVisible() const { return _cursorVisible; }
  void setCursorVisible(bool visible);
  int cursorPosition() const;
  void setCursorPosition(int position);
  /// The control's cursor rectangle one pixel shorter.
  QRect cursorRectangle() const;
  QQmlComponent* cursorDelegate() const { return _cursorComponent; }
  void setCursorDelegate(QQmlComponent* component);
  int selectionStart() const { return _lastSelectionStart; }
  int selectionEnd() const { return _lastSelectionEnd; }
  QString selectedText() const;
  int maxLength() const;
  void setMaxLength(int length);
  QValidator* validator() const;
  void setValidator(QValidator* validator);
  QString inputMask() const;
  void setInputMask(const QString& mask);
  Qt::InputMethodHints inputMethodHints() const { return _inputMethodHints; }
  void setInputMethodHints(Qt::InputMethodHints hints);
  bool hasAcceptableInput() const;
  EchoMode echoMode() const;
  void setEchoMode(EchoMode mode);
  bool focusOnPress() const { return _focusOnPress; }
  void setFocusOnPress(bool focusOnPress);
  QString passwordCharacter() const;
  void setPasswordCharacter(const QString& character);
  QString displayText() const;
  bool autoScroll() const { return _autoScroll; }
  void setAutoScroll(bool autoScroll);
  bool selectByMouse() const { return _selectByMouse; }
  void setSelectByMouse(bool selectByMouse);

  /// The cursor position between characters for an x in the item.
  Q_INVOKABLE int positionAt(int x) const;
  Q_INVOKABLE QRectF positionToRectangle(int pos) const;
  /// Moves the cursor keeping the anchor, so that the text between is selected.
  Q_INVOKABLE void moveCursorSelection(int pos);
  Q_INVOKABLE void openSoftwareInputPanel();
  Q_INVOKABLE void closeSoftwareInputPanel();

  /// The horizontal offset of the text in pixels: the scroll position, or the alignment offset
  /// without autoScroll.
  int horizontalScroll() const { return _hscroll; }

  void paint(QPainter* painter) override;
  QRectF boundingRect() const override;
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

signals:
  void textChanged();
  void cursorPositionChanged();
  void selectionStartChanged();
  void selectionEndChanged();
  void selectedTextChanged();
  void accepted();
  void acceptableInputChanged();
  void colorChanged(const QColor& color);
  void selectionColorChanged(const QColor& color);
  void selectedTextColorChanged(const QColor& color);
  void fontChanged(const QFont& font);
  void horizontalAlignmentChanged(HAlignment alignment);
  void readOnlyChanged(bool isReadOnly);
  void cursorVisibleChanged(bool isCursorVisible);
  void cursorDelegateChanged();
  void maximumLengthChanged(int maximumLength);
  void validatorChanged();
  void inputMaskChanged(const QString& inputMask);
  void echoModeChanged(EchoMode echoMode);
  void passwordCharacterChanged();
  void displayTextChanged();
  void activeFocusOnPressChanged(bool activeFocusOnPress);
  void autoScrollChanged(bool autoScroll);
  void selectByMouseChanged(bool selectByMouse);

public slots:
  void selectAll();
  void selectWord();
  void select(int start, int end);
  void cut();
  void copy();
  void paste();

protected:
  bool event(QEvent* event) override;
  void geometryChanged(const QRectF& newGeometry, const QRectF& oldGeometry) override;
  void itemChange(ItemChange change, const ItemChangeData& value) override;
  void focusInEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

private slots:
  void _updateSize(bool needsRedraw = true);
  void _textChanged();
  void _selectionChanged();
  void _createCursor();
  void _moveCursor();
  void _cursorPosChanged();

private:
  void _updateHorizontalScroll();
  void _startCreatingCursor();
  /// Reports a failed cursor delegate with the component's errors.
  void _reportCursorError(const char* message);
  /// The cursor position under an x in the item.
  int _positionUnder(qreal x) const;
  QRect _wholePixelBounds() const;
  /// Where the control's text origin lies in the item, as paint puts it.
  QPoint _textOffset() const;
  void _setPaletteColor(QPalette::ColorRole role, const QColor& color);

  std::unique_ptr<QWidgetLineControl> _control;
  QFont _font;
  QColor _color{Qt::black};
  QColor _selectionColor;
  QColor _selectedTextColor;
  HAlignment _hAlign = AlignLeft;
  // The skin owns the component and may destroy it: a destroyed one is dropped.
  QPointer<QQmlComponent> _cursorComponent;
  QPointer<QQuickItem> _cursorItem;  // made from the component, owned by the text input
  int _lastSelectionStart = 0;
  int _lastSelectionEnd = 0;
  bool _oldValidity = false;
  int _hscroll = 0;
  bool _focusOnPress = true;
  bool _cursorVisible = false;
  bool _autoScroll = true;
  bool _selectByMouse = false;
  Qt::InputMethodHints _inputMethodHints = Qt::ImhNone;
};

QML_DECLARE_TYPE(ScalableTextInput)
