// The skin's text input in a real window: selection, real keys and clicks, its properties and
// their signals, focus, the cursor delegate and horizontal scrolling.

#include <QClipboard>
#include <QCursor>
#include <QFontMetricsF>
#include <QIntValidator>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>

#include "ScalableTextInputFixture.h"

namespace {

QByteArray inputView(const QByteArray& input, int width = 200) {
  return "import QtQuick 2.0\nimport Velk 1.0\n"
         "Rectangle { id: root; width: 300; height: 100; color: 'white'\n"
         "  property int lefts: 0; property int ups: 0; property int downs: 0\n"
         "  Keys.onLeftPressed: lefts += 1; Keys.onUpPressed: ups += 1; Keys.onDownPressed: downs += 1\n"
         "  ScalableTextInput { objectName: 'input'; x: 10; y: 10; height: 30; font.pixelSize: 16; width: " +
         QByteArray::number(width) + "; " + input + " } }\n";
}

class ScalableTextInputTest : public ScalableTextInputFixture {
protected:
  ScalableTextInput* showInput(const QByteArray& properties = "", int width = 200) {
    if (!showFocused(inputView(properties, width)))
      return nullptr;
    input = item<ScalableTextInput>("input");
    return input;
  }
  /// Gives the field the focus and types the keys.
  void type(const QStringList& keys) {
    view->setFocus();
    input->forceActiveFocus();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return view->hasFocus() && input->hasActiveFocus(); }));
    typeKeys(keys);
  }
  int rootCount(const char* name) { return view->rootObject()->property(name).toInt(); }

  ScalableTextInput* input = nullptr;
};

TEST_F(ScalableTextInputTest, SelectsAsTheSkinsExpect) {
  ASSERT_NE(showInput("text: 'abcdef'"), nullptr);
  struct Case {
    const char* name;
    std::function<void()> act;
    QString selected;
    int cursor;
  };
  const Case cases[] = {
      {"select(2, 1) selects backwards", [&] { input->select(2, 1); }, "b", 1},
      {"a negative start does nothing", [&] { input->select(-1, 3); }, "", 0},
      {"an end past the text does nothing", [&] { input->select(0, 99); }, "", 0},
      {"moveCursorSelection keeps the anchor",
       [&] {
         input->setCursorPosition(1);
         input->moveCursorSelection(4);
       },
       "bcd", 4},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    input->setCursorPosition(0);
    each.act();
    EXPECT_EQ(input->selectedText(), each.selected);
    EXPECT_EQ(input->cursorPosition(), each.cursor);
    if (!each.selected.isEmpty()) {
      EXPECT_EQ(input->selectionEnd() - input->selectionStart(), each.selected.length());
    }
  }
  input->selectAll();
  input->cut();
  EXPECT_EQ(input->text(), "");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "abcdef");
}

TEST_F(ScalableTextInputTest, RealKeysEditAndLeaveTheRestToTheParent) {
  ASSERT_NE(showInput(), nullptr);
  QIntValidator validator;
  input->setValidator(&validator);
  // The validator refuses the x; the 3 after it shows that the x has been handled.
  type({"1", "2", "x", "3"});
  ASSERT_TRUE(TestSupport::waitUntil([&] { return input->text() == "123"; })) << input->text().toStdString();

  // Left at the start without a selection goes to the parent; with one it moves the cursor.
  input->setCursorPosition(0);
  type({"Left"});
  ASSERT_TRUE(TestSupport::waitUntil([&] { return rootCount("lefts") == 1; }));
  input->select(0, 2);
  type({"Left", "Up", "Down"});
  ASSERT_TRUE(TestSupport::waitUntil([&] { return rootCount("downs") == 1; }));
  EXPECT_EQ(rootCount("lefts"), 1);
  EXPECT_EQ(rootCount("ups"), 1);
  EXPECT_EQ(input->selectedText(), "");
  EXPECT_EQ(input->cursorPosition(), 0);

  // Up and Down without modifiers go to the parent even with the cursor inside the text.
  input->setCursorPosition(1);
  type({"Up", "Down"});
  ASSERT_TRUE(TestSupport::waitUntil([&] { return rootCount("downs") == 2; }));
  EXPECT_EQ(rootCount("ups"), 2);

  QSignalSpy accepted(input, &ScalableTextInput::accepted);
  type({"Return"});
  ASSERT_TRUE(TestSupport::waitUntil([&] { return accepted.count() == 1; }));
}

TEST_F(ScalableTextInputTest, RealClicksPlaceTheCursorAndSelect) {
  ASSERT_NE(showInput("text: 'abc defgh'; selectByMouse: true"), nullptr);
  const qreal c = input->positionToRectangle(2).x(), d = input->positionToRectangle(3).x();
  const qreal middleY = input->height() / 2;
  // The right half of the c puts the cursor after it.
  pointerTo(input, {c + (d - c) * 0.75, middleY});
  xdotool({"click", "1"});
  ASSERT_TRUE(TestSupport::waitUntil([&] { return input->cursorPosition() == 3 && input->hasActiveFocus(); }));
  waitOutDoubleClick();

  const qreal f = input->positionToRectangle(5).x();
  pointerTo(input, {f + 1, middleY});
  xdotool({"click", "--repeat", "2", "--delay", "40", "1"});
  ASSERT_TRUE(TestSupport::waitUntil([&] { return input->selectedText() == "defgh"; }))
      << input->selectedText().toStdString();
  waitOutDoubleClick();

  // A drag selects from the press point.
  pointerTo(input, {input->positionToRectangle(1).x() + 1, middleY});
  xdotool({"mousedown", "1"});
  pointerTo(input, {input->positionToRectangle(6).x() + 1, middleY});
  xdotool({"mouseup", "1"});
  ASSERT_TRUE(TestSupport::waitUntil([&] { return input->selectedText() == "bc de"; }))
      << input->selectedText().toStdString();
}

TEST_F(ScalableTextInputTest, PropertiesSignalAsTheSkinsExpect) {
  ASSERT_NE(showInput("text: 'abcdef'"), nullptr);
  QSignalSpy password(input, &ScalableTextInput::passwordCharacterChanged);
  input->setPasswordCharacter("*");
  input->setPasswordCharacter("*");
  input->setPasswordCharacter("");
  EXPECT_EQ(password.count(), 2);

  const Qt::InputMethodHints hidden = Qt::ImhHiddenText | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText;
  input->setEchoMode(ScalableTextInput::Password);
  EXPECT_EQ(input->inputMethodHints() & hidden, hidden);
  EXPECT_EQ(input->inputMethodQuery(Qt::ImHints).toInt() & int(hidden), int(hidden));
  EXPECT_EQ(input->displayText(), "******");
  input->setEchoMode(ScalableTextInput::Normal);
  EXPECT_EQ(input->inputMethodHints() & hidden, Qt::ImhNone);

  // A validator under which the text is unacceptable: first the validity, then the validator.
  std::vector<std::string> order;
  QObject::connect(input, &ScalableTextInput::acceptableInputChanged, [&] { order.push_back("acceptable"); });
  QObject::connect(input, &ScalableTextInput::validatorChanged, [&] { order.push_back("validator"); });
  QIntValidator digits;
  input->setValidator(&digits);
  EXPECT_EQ(order, (std::vector<std::string>{"acceptable", "validator"}));
  EXPECT_FALSE(input->hasAcceptableInput());
  input->setValidator(nullptr);
  {
    QIntValidator destroyed;
    input->setValidator(&destroyed);
  }
  // A validator the skin destroys is dropped, never used.
  EXPECT_EQ(input->validator(), nullptr);
  EXPECT_TRUE(input->hasAcceptableInput());

  input->setMaxLength(3);
  EXPECT_EQ(input->text(), "abc");
  EXPECT_EQ(input->maxLength(), 3);
  input->setMaxLength(32767);

  // The cursor goes to the first blank, after the mask's literal.
  input->setCursorPosition(3);
  input->setInputMask("(99:99)");
  EXPECT_EQ(input->inputMask(), "(99:99)");
  EXPECT_EQ(input->cursorPosition(), 1);

  input->setInputMask("");
  input->setText("abc");
  const QRect rectangle = input->cursorRectangle();
  EXPECT_GT(rectangle.height(), 10);
  EXPECT_EQ(input->positionToRectangle(input->cursorPosition()).height(), rectangle.height());
}

TEST_F(ScalableTextInputTest, LosingFocusClearsTheSelectionAndHidesThePassword) {
  ASSERT_NE(showFocused(inputView("text: 'abcdef'") /* the second field takes the focus from it */), nullptr);
  input = item<ScalableTextInput>("input");
  ASSERT_NE(input, nullptr);
  input->forceActiveFocus();
  EXPECT_TRUE(input->isCursorVisible());
  input->selectAll();
  QSignalSpy cursorVisible(input, &ScalableTextInput::cursorVisibleChanged);
  view->rootObject()->forceActiveFocus();
  ASSERT_EQ(cursorVisible.count(), 1);
  EXPECT_FALSE(cursorVisible.at(0).at(0).toBool());
  EXPECT_EQ(input->selectedText(), "");

  input->setText("");
  input->setEchoMode(ScalableTextInput::PasswordEchoOnEdit);
  type({"a", "b"});
  ASSERT_TRUE(TestSupport::waitUntil([&] { return input->text() == "ab"; }));
  EXPECT_EQ(input->displayText(), "ab");
  view->rootObject()->forceActiveFocus();
  EXPECT_EQ(input->displayText(), "**");
}

TEST_F(ScalableTextInputTest, ACursorDelegateFollowsTheCursorOrIsReported) {
  ASSERT_NE(showInput("text: 'abcdef'; cursorDelegate: Component { Rectangle { objectName: 'cursor'; width: 2 } }"),
            nullptr);
  QQuickItem* cursor = item<QQuickItem>("cursor");
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(cursor->parentItem(), input);
  for (int position : {0, 3, 6}) {
    input->setCursorPosition(position);
    EXPECT_EQ(cursor->x(), input->positionToRectangle(position).x()) << position;
  }

  QList<QList<QQmlError>> warnings;
  QObject::connect(view->engine(), &QQmlEngine::warnings,
                   [&](const QList<QQmlError>& errors) { warnings.append(errors); });
  struct Case {
    QByteArray qml;
    QString message;
  };
  const Case cases[] = {
      {"import QtQuick 2.0\nRectangle { nonsense: 1 }\n", "Could not load cursor delegate"},
      {"import QtQml 2.0\nQtObject {}\n", "Could not instantiate cursor delegate"},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.message.toStdString());
    warnings.clear();
    input->setCursorDelegate(nullptr);
    ASSERT_EQ(item<QQuickItem>("cursor"), nullptr);
    QQmlComponent component(view->engine());
    component.setData(each.qml, QUrl::fromLocalFile(QDir(skinFolder()).filePath("Cursor.qml")));
    input->setCursorDelegate(&component);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !warnings.isEmpty(); }));
    const QList<QQmlError> errors = warnings.at(0);
    QStringList texts;
    for (const QQmlError& error : errors)
      texts << error.toString();
    EXPECT_TRUE(texts.join('\n').contains(each.message)) << texts.join('\n').toStdString();
    if (component.isError()) {
      EXPECT_TRUE(texts.join('\n').contains("nonsense")) << texts.join('\n').toStdString();
    }
    EXPECT_EQ(item<QQuickItem>("cursor"), nullptr);
  }
  // The component is gone: the field has dropped it.
  EXPECT_EQ(input->cursorDelegate(), nullptr);
}

TEST_F(ScalableTextInputTest, ScrollsToTheCursorOrAlignsTheText) {
  ASSERT_NE(showInput("", 60), nullptr);
  type({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"});
  ASSERT_TRUE(TestSupport::waitUntil([&] { return input->text() == "abcdefghijkl"; }));
  ASSERT_GT(input->implicitWidth(), input->width());
  // The cursor stands in the last pixel column the item draws.
  const int lastColumn = input->boundingRect().toRect().width() - 1;
  EXPECT_EQ(qRound(input->positionToRectangle(input->cursorPosition()).x()), lastColumn);
  EXPECT_GT(input->horizontalScroll(), 0);

  input->setText("ab");
  input->setAutoScroll(false);
  input->setHAlign(ScalableTextInput::AlignRight);
  EXPECT_NEAR(input->positionToRectangle(2).x(), input->width(), 1.0);
  input->setHAlign(ScalableTextInput::AlignLeft);
  EXPECT_EQ(input->positionToRectangle(0).x(), 0.0);
}

}  // namespace

namespace {

// Also run with QT_SCALE_FACTOR=2: the glyphs are drawn at the device pixels of the window and of
// the skin's own scale, as a painter draws them into an image of that many pixels, not drawn at
// item size and stretched.
TEST_F(ScalableTextInputTest, DevicePixelsDrawTheGlyphsSharp) {
  // Narrow enough to stay inside the window at the skin's scale 2.
  ASSERT_NE(showInput("text: 'Velk 128'; color: 'black'", 120), nullptr);
  const double ratio = view->quickWindow()->effectiveDevicePixelRatio();
  if (qEnvironmentVariable("QT_SCALE_FACTOR") == "2") {
    EXPECT_EQ(ratio, 2.0);
  }
  for (double rootScale : {1.0, 2.0}) {
    SCOPED_TRACE(rootScale);
    view->rootObject()->setTransformOrigin(QQuickItem::TopLeft);
    view->rootObject()->setScale(rootScale);
    const QImage frame = repaintAndGrab();
    const double scale = ratio * rootScale;

    // The same text drawn by a painter into a transparent image of the field's device pixels, laid
    // over the white of the window, with the baseline at the font's ascent.
    const QSize size(qRound(input->width() * scale), qRound(input->height() * scale));
    QImage text(size, QImage::Format_ARGB32_Premultiplied);
    text.fill(Qt::transparent);
    {
      QPainter painter(&text);
      painter.setRenderHint(QPainter::TextAntialiasing);
      painter.scale(scale, scale);
      painter.setFont(input->font());
      painter.setPen(Qt::black);
      painter.drawText(QPointF(0, QFontMetricsF(input->font()).ascent()), input->text());
    }
    QImage expected(size, QImage::Format_RGB32);
    expected.fill(Qt::white);
    QPainter(&expected).drawImage(0, 0, text);

    const QFontMetricsF metrics(input->font());
    const int row = int((metrics.ascent() - metrics.xHeight() / 2) * scale);
    const QPoint origin = (input->mapToScene(QPointF(0, 0)) * ratio).toPoint();
    int inked = 0;
    for (int x = 0; x < int(input->implicitWidth() * scale); ++x) {
      const QColor want(expected.pixel(x, row));
      const QColor got(frame.pixel(origin.x() + x, origin.y() + row));
      EXPECT_NEAR(got.red(), want.red(), 1) << x;
      EXPECT_NEAR(got.green(), want.green(), 1) << x;
      EXPECT_NEAR(got.blue(), want.blue(), 1) << x;
      inked += want.red() < 128;
    }
    EXPECT_GT(inked, 4);  // the probed row crosses the glyphs
  }
}

}  // namespace
