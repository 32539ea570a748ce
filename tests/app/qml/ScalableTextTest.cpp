// ScalableText in a real window: its painted size (a sample text fixes the width, empty text), its
// layouts (line feeds, eliding, wrapping, rich, plain and styled text, alignment), its drawing (the
// item's edge, the style that is never drawn, sharp glyphs at device pixels), its links, and the
// rich text whose images come from a loopback server that answers late.

#include <QFontMetrics>
#include <QPainter>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextLayout>
#include <QTimer>
#include <functional>
#include <map>

#include "QmlViewFixture.h"
#include "app/qml/ScalableText.h"
#include "app/qml/ScalableTextDocumentWithImageResources.h"
#include "app/svg/SvgTestSupport.h"

namespace {

// Builds small QML scenes from strings, shows them in a window, and compares the item's measured
// sizes with QFontMetrics for the same font or counts coloured pixels in a grabbed frame. The
// usual way in is showText(); tests that need several items write the whole scene and find the
// items by objectName. The rich text tests add an HTTP server whose delays fix the order in which
// images arrive, and they wait on counters instead of sleeping for a guessed time. Spies and log
// collectors are created just before the step they measure, since whatever happens earlier must
// not count.
const char* const kHeader = "import QtQuick 2.0\nimport Velk 1.0\n";

/// An HTTP server on the loopback that answers each path after its own delay, so that images
/// really load asynchronously; unknown paths get 404.
class ScalableTextImageServer : public QObject {
public:
  // One newConnection signal may stand for several waiting connections, so the loop takes them
  // until none is left. Each socket then answers through its own readyRead.
  ScalableTextImageServer() {
    connect(&_server, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = _server.nextPendingConnection())
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { _answer(socket); });
    });
    // Without a port argument the system picks a free one, so test runs side by side do not
    // collide. url() reads the chosen port back.
    _server.listen(QHostAddress::LocalHost);
  }

  // Register a path before its request arrives: body and delay are looked up at that moment and
  // copied, so a later call does not change an answer already waiting. A second call for the same
  // path replaces the first.
  void serve(const QString& path, const QByteArray& body, int delayMs) { _files[path] = {body, delayMs}; }
  // The path must start with a slash, because it is the key that comes back in the request:
  // "/first.png" arrives as "GET /first.png HTTP/1.1", and the second word is looked up.
  QString url(const QString& path) const {
    return QString("http://127.0.0.1:%1%2").arg(_server.serverPort()).arg(path);
  }
  int requests(const QString& path) const { return _requests.value(path); }
  /// Answers written for path (after its delay).
  int answers(const QString& path) const { return _answers.value(path); }

private:
  void _answer(QTcpSocket* socket) {
    const QByteArray request = socket->readAll();
    const QString path = QString::fromLatin1(request.split(' ').value(1));
    // Counted on arrival, before the delay, so requests() tells that a load has started while
    // answers() still stands at its old value.
    ++_requests[path];
    const auto found = _files.find(path);
    const int delay = found == _files.end() ? 0 : found->second.second;
    const QByteArray body = found == _files.end() ? QByteArray() : found->second.first;
    const QByteArray status = found == _files.end() ? "404 Not Found" : "200 OK";
    // The socket may be destroyed during the delay; the pointer is then null, nothing is written
    // and answers() does not rise. The timer has the server as its context, so an answer still
    // waiting is dropped when the server goes.
    QPointer<QTcpSocket> alive(socket);
    QTimer::singleShot(delay, this, [this, path, alive, body, status] {
      if (!alive)
        return;
      ++_answers[path];
      alive->write("HTTP/1.1 " + status + "\r\nContent-Type: image/png\r\nConnection: close\r\nContent-Length: " +
                   QByteArray::number(body.size()) + "\r\n\r\n" + body);
      // Closes only after the bytes written above have been sent, as the Connection: close header
      // announces.
      alive->disconnectFromHost();
    });
  }

  QTcpServer _server;
  // Path to body and delay in milliseconds.
  std::map<QString, std::pair<QByteArray, int>> _files;
  QHash<QString, int> _requests;
  QHash<QString, int> _answers;
};

/// Collects the log lines of the process while it lives.
class ScalableTextLog {
public:
  // Qt takes a plain function as its message handler, so the handler finds the collector through
  // the static _current. It is set before the handler is installed, so that no line is missed.
  // Keep only one collector alive at a time, since a second would take over _current and clear it
  // on its way out.
  ScalableTextLog() {
    _current = this;
    _previous = qInstallMessageHandler(&ScalableTextLog::_handle);
  }
  ~ScalableTextLog() {
    qInstallMessageHandler(_previous);
    _current = nullptr;
  }
  // Counts lines, not occurrences: a line that holds the part twice adds 1.
  int count(const QString& part) const {
    int n = 0;
    for (const QString& line : _lines)
      n += line.contains(part) ? 1 : 0;
    return n;
  }

private:
  // Stores the line, then passes it to the handler that was installed before, so the messages
  // still reach the usual output.
  static void _handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (_current)
      _current->_lines.append(message);
    if (_current && _current->_previous)
      _current->_previous(type, context, message);
  }
  static inline ScalableTextLog* _current = nullptr;
  QtMessageHandler _previous = nullptr;
  QStringList _lines;
};

// The default must stay in step with the family and size that showText() writes into the QML, or
// the expected widths belong to another font. A pixel size keeps the metrics independent of the
// screen's DPI.
QFont testFont(int pixelSize = 20) {
  QFont font("DejaVu Sans");
  font.setPixelSize(pixelSize);
  return font;
}

/// Pixels of the frame inside the rectangle that the predicate accepts.
int countPixels(const QImage& frame, const QRect& area, const std::function<bool(QColor)>& accept) {
  // The area is in frame pixels and is cut to the frame, so callers may pass one that reaches past
  // the edge; an area wholly outside counts 0. QRect's bottom() and right() are the last row and
  // column inside, hence the <=.
  int n = 0;
  const QRect inside = area.intersected(frame.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x)
      n += accept(QColor(frame.pixel(x, y))) ? 1 : 0;
  return n;
}

bool isInk(QColor colour) {
  return colour.lightness() < 128;
}

// Strict enough to leave out the pale edges of antialiased glyphs: red half blended with white is
// about (255, 128, 128) and fails on green and blue.
bool isRed(QColor colour) {
  return colour.red() > 180 && colour.green() < 90 && colour.blue() < 90;
}

/// The leftmost column of dark ink in the frame's rows, -1 without any.
int leftmostInk(const QImage& frame, const QRect& area) {
  // Tests one column at a time over the full height of the area. The result is a column of the
  // frame, not an offset into the area.
  for (int x = area.left(); x <= area.right(); ++x)
    if (countPixels(frame, QRect(x, area.top(), 1, area.height()), isInk) > 0)
      return x;
  return -1;
}

class ScalableTextTest : public QmlViewFixture {
protected:
  /// A white view with one text item of the given properties, in DejaVu Sans at 20 pixels.
  ScalableText* showText(const QByteArray& properties) {
    // The extra properties land in the same object as the font settings, and QML refuses a
    // property that is set twice. A test that wants another size therefore calls setFont()
    // afterwards.
    if (!show(QByteArray(kHeader) +
              "Rectangle { color: 'white'; width: 300; height: 200\n"
              "  ScalableText { objectName: 'text'; font.family: 'DejaVu Sans'; "
              "font.pixelSize: 20; " +
              properties + " } }\n"))
      return nullptr;
    return item<ScalableText>("text");
  }

  QImage grabNow() { return repaintAndGrab(); }
};

TEST_F(ScalableTextTest, ASampleTextFixesThePaintedWidthUntilItIsEmpty) {
  ScalableText* text = showText("implicitWidthFromString: '888.88'; text: '99.50'");
  ASSERT_NE(text, nullptr);
  const QFontMetrics metrics(testFont());
  const int sample = metrics.horizontalAdvance("888.88");
  // The values are narrower than the sample or as long as it, and the width must not follow them.
  for (const char* value : {"99.50", "128.00", "7.5"}) {
    SCOPED_TRACE(value);
    text->setText(value);
    EXPECT_EQ(text->paintedWidth(), sample);
    EXPECT_EQ(text->width(), sample);
  }
  text->setFont(testFont(30));
  EXPECT_EQ(text->paintedWidth(), QFontMetrics(testFont(30)).horizontalAdvance("888.88"));

  // Clearing the sample brings the painted width to 0 although the text is still "7.5". The text's
  // own width is measured when the next text is set.
  text->setImplicitWidthFromString("");
  EXPECT_EQ(text->paintedWidth(), 0);
  text->setText("128.00");
  EXPECT_EQ(text->paintedWidth(), QFontMetrics(testFont(30)).horizontalAdvance("128.00"));
}

TEST_F(ScalableTextTest, EmptyTextTakesTheFontHeightAndKeepsTheWidth) {
  ScalableText* text = showText("text: 'wide readout'");
  ASSERT_NE(text, nullptr);
  // The font is set before the width is read and the spy created, so the kept width is the one at
  // 40 pixels and the single signal comes from clearing the text.
  text->setFont(testFont(40));
  const qreal width = text->paintedWidth();
  QSignalSpy painted(text, &ScalableText::paintedSizeChanged);
  text->setText("");
  EXPECT_EQ(painted.count(), 1);
  EXPECT_EQ(text->paintedHeight(), QFontMetrics(testFont(40)).height());
  EXPECT_EQ(text->paintedWidth(), width);
}

TEST_F(ScalableTextTest, LayoutsFollowTheLineFeedsTheWidthAndTheFormat) {
  const QFontMetrics metrics(testFont());
  struct Case {
    const char* properties;
    std::function<void(ScalableText*)> check;
  };
  const Case cases[] = {
      {"width: 40; elide: ScalableText.ElideRight; text: 'first line\\nsecond'",
       [&](ScalableText* text) {
         // Text with a line feed is laid out as two lines and is not elided: the width is that of
         // the whole "first line" although the item is only 40 wide.
         EXPECT_GT(text->paintedHeight(), 1.5 * metrics.height());
         EXPECT_NEAR(text->paintedWidth(), metrics.horizontalAdvance("first line"), 1);
         EXPECT_FALSE(text->isRichText());
       }},
      {"width: 40; elide: ScalableText.ElideRight; text: 'a long single line of text'",
       [&](ScalableText* text) {
         const QString elided = metrics.elidedText("a long single line of text", Qt::ElideRight, 40);
         // Makes sure that the text really is too long for 40 pixels; without the ellipsis the
         // width check would say nothing about eliding.
         ASSERT_TRUE(elided.endsWith(QChar(0x2026)));
         EXPECT_NEAR(text->paintedWidth(), metrics.horizontalAdvance(elided), 1);
         // Widening the item must elide again from the full text, not from the string already
         // shortened for 40.
         text->setWidth(120);
         EXPECT_NEAR(text->paintedWidth(),
                     metrics.horizontalAdvance(metrics.elidedText("a long single line of text", Qt::ElideRight, 120)),
                     1);
       }},
      {"text: '<b>x</b>'", [](ScalableText* text) { EXPECT_TRUE(text->isRichText()); }},
      {"text: 'a < b'", [](ScalableText* text) { EXPECT_FALSE(text->isRichText()); }},
      {"textFormat: ScalableText.PlainText; text: '<b>x</b>'",
       [](ScalableText* text) {
         // As plain text the tags are ordinary characters. Changing the format alone, with no new
         // text, must build the document and leave only the "x".
         EXPECT_FALSE(text->isRichText());
         text->setTextFormat(ScalableText::AutoText);
         EXPECT_TRUE(text->isRichText());
         ASSERT_NE(text->document(), nullptr);
         EXPECT_EQ(text->document()->toPlainText(), "x");
       }},
      {"width: 60; wrapMode: ScalableText.WordWrap; text: 'aaa bbb'",
       [&](ScalableText* text) {
         // Confirms that both words do not fit on one line of 60, so the height and width below
         // can only come from wrapping.
         EXPECT_GT(metrics.horizontalAdvance("aaa bbb"), 60);
         EXPECT_GT(text->paintedHeight(), 1.5 * metrics.height());
         EXPECT_LT(text->paintedWidth(), 60);
       }},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.properties);
    // A new scene for each case, so that what one check changes does not carry over to the next.
    ScalableText* text = showText(each.properties);
    ASSERT_NE(text, nullptr);
    each.check(text);
  }
}

TEST_F(ScalableTextTest, StyledTextDrawsBoldAndColouredInk) {
  ASSERT_NE(show(QByteArray(kHeader) +
                 "Rectangle { color: 'white'; width: 300; height: 200\n"
                 "  ScalableText { objectName: 'styled'; font.family: 'DejaVu Sans'; font.pixelSize: 40; "
                 "textFormat: ScalableText.StyledText; text: \"<b>B</b> <font color='#ff0000'>R</font>\" }\n"
                 "  ScalableText { objectName: 'plain'; y: 100; font.family: 'DejaVu Sans'; font.pixelSize: 40; "
                 "textFormat: ScalableText.StyledText; text: 'B R' } }\n"),
            nullptr);
  auto* styled = item<ScalableText>("styled");
  ASSERT_NE(styled, nullptr);
  EXPECT_FALSE(styled->isRichText());
  const QImage frame = grabNow();
  // The left 30 columns are meant to hold the B of each line, the bold one at the top and the
  // plain one 100 rows below. Bold must give over 15 percent more dark pixels, and red may show
  // only in the upper line.
  const int boldB = countPixels(frame, QRect(0, 0, 30, 60), isInk);
  const int plainB = countPixels(frame, QRect(0, 100, 30, 60), isInk);
  EXPECT_GT(boldB, plainB * 1.15);
  EXPECT_GT(countPixels(frame, QRect(0, 0, 300, 60), isRed), 50);
  EXPECT_EQ(countPixels(frame, QRect(0, 100, 300, 60), isRed), 0);
}

TEST_F(ScalableTextTest, AlignmentAloneMovesPlainLinesOnlyAtTheNextLayout) {
  ScalableText* text = showText("width: 300; text: 'abc'");
  ASSERT_NE(text, nullptr);
  const QRect row(0, 0, 300, 30);
  EXPECT_LT(leftmostInk(grabNow(), row), 10);
  // Setting the alignment does not lay out plain text again, so the ink stays at the left. The new
  // text below triggers the layout, and three letters at the right of a 300 wide item start well
  // past column 200.
  text->setHAlign(ScalableText::AlignRight);
  EXPECT_LT(leftmostInk(grabNow(), row), 10);
  text->setText("abd");
  EXPECT_GT(leftmostInk(grabNow(), row), 200);
}

TEST_F(ScalableTextTest, TheVerticalAlignmentPlacesTheLinesInTheItemsHeight) {
  struct Case {
    const char* alignment;
    int firstInkFrom, firstInkTo;  // the rows where the first ink may start
  };
  // A line at 20 pixels is about 24 rows high and the H starts about 4 rows down. In a height of
  // 100 the first ink is thus near row 4, 42 or 80, and the ranges leave room around that.
  const Case cases[] = {{"AlignTop", 0, 10}, {"AlignVCenter", 35, 50}, {"AlignBottom", 75, 100}};
  for (const Case& each : cases) {
    SCOPED_TRACE(each.alignment);
    ASSERT_NE(showText(QByteArray("height: 100; verticalAlignment: ScalableText.") + each.alignment + "; text: 'Hx'"),
              nullptr);
    const QImage frame = grabNow();
    int first = -1;
    // Stops at the first row with ink. If there is none, first stays -1 and fails the lower bound
    // of every case.
    for (int y = 0; y < 100 && first < 0; ++y)
      first = countPixels(frame, QRect(0, y, 100, 1), isInk) > 0 ? y : -1;
    EXPECT_GE(first, each.firstInkFrom);
    EXPECT_LE(first, each.firstInkTo);
  }
}

TEST_F(ScalableTextTest, WithoutClipNoInkLeavesTheItem) {
  ScalableText* text = showText("width: 30; text: 'WWWWWW'");
  ASSERT_NE(text, nullptr);
  EXPECT_GT(text->paintedWidth(), 100);
  const QImage frame = grabNow();
  // Proves that something was drawn, since a blank frame would pass the next check too. Column 30
  // is the first one outside the item.
  EXPECT_GT(countPixels(frame, QRect(0, 0, 30, 30), isInk), 0);
  EXPECT_EQ(countPixels(frame, QRect(30, 0, 100, 30), isInk), 0);
}

TEST_F(ScalableTextTest, WithClipTheWholeTextShowsInsideItsOwnBounds) {
  // The item clips to the text's rectangle, not its own: a text wider than the item shows whole on
  // the side its alignment lets it grow to, and nothing lies beyond it.
  struct Case {
    const char* properties;
    int itemLeft;
    bool growsLeft;
  };
  const Case cases[] = {
      {"x: 100; width: 30; clip: true; text: 'WWWWWW'", 100, false},
      {"x: 200; width: 30; clip: true; horizontalAlignment: ScalableText.AlignRight; text: 'WWWWWW'", 200, true},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.properties);
    ScalableText* text = showText(each.properties);
    ASSERT_NE(text, nullptr);
    const int painted = int(text->paintedWidth());
    ASSERT_GT(painted, 100);
    const QImage frame = grabNow();
    // With a painted width of 120, the right-aligned item at 200 ends at 230, so its text starts
    // at 110 and the part beyond the item is columns 110 to 199. For the left-aligned item at 100
    // it is columns 130 to 219.
    const QRect beyond = each.growsLeft ? QRect(each.itemLeft + 30 - painted, 0, painted - 30, 30)
                                        : QRect(each.itemLeft + 30, 0, painted - 30, 30);
    EXPECT_GT(countPixels(frame, beyond, isInk), 0) << "ink beyond the item's edge";
    // Keeps one column away from the text's edge, because painted has been cut down to a whole
    // number.
    const QRect outside = each.growsLeft ? QRect(0, 0, each.itemLeft + 30 - painted - 1, 200)
                                         : QRect(each.itemLeft + painted + 1, 0, 300, 200);
    EXPECT_EQ(countPixels(frame, outside, isInk), 0) << "none beyond the text";
    EXPECT_EQ(countPixels(frame, QRect(0, 40, 300, 160), isInk), 0) << "none below the line";
  }
}

TEST_F(ScalableTextTest, TheStyleGrowsTheBoundsAndIsNeverDrawn) {
  ScalableText* text = showText("text: 'Outline'; styleColor: 'red'");
  ASSERT_NE(text, nullptr);
  const QRectF normal = text->boundingRect();
  text->setStyle(ScalableText::Outline);
  EXPECT_EQ(text->boundingRect().size(), normal.size() + QSizeF(2, 2));
  EXPECT_EQ(countPixels(grabNow(), QRect(0, 0, 300, 40), isRed), 0);
}

TEST_F(ScalableTextTest, PressAndReleaseOnOneLinkActivateIt) {
  ScalableText* text = showText("text: \"<a href='one'>AAAA</a> <a href='two'>BBBB</a>\"");
  ASSERT_NE(text, nullptr);
  ASSERT_TRUE(text->isRichText());
  QSignalSpy activated(text, &ScalableText::linkActivated);
  const QFontMetrics metrics(testFont());
  // The advance of half the link's letters gives a point in the middle of the link; for the second
  // link the first one and the space are added.
  const QPoint onOne(metrics.horizontalAdvance("AA"), 10);
  const QPoint onTwo(metrics.horizontalAdvance("AAAA BB"), 10);
  QTest::mousePress(view.get(), Qt::LeftButton, {}, onOne);
  QTest::mouseRelease(view.get(), Qt::LeftButton, {}, onOne);
  ASSERT_EQ(activated.count(), 1);
  EXPECT_EQ(activated.at(0).at(0).toString(), "one");
  // The press and the release lie on different links, so neither is activated and the count stays
  // at 1.
  QTest::mousePress(view.get(), Qt::LeftButton, {}, onOne);
  QTest::mouseRelease(view.get(), Qt::LeftButton, {}, onTwo);
  EXPECT_EQ(activated.count(), 1);
}

TEST_F(ScalableTextTest, APressBesideTheLinksReachesTheItemsBelow) {
  ASSERT_NE(show(QByteArray(kHeader) +
                 "Rectangle { color: 'white'; width: 300; height: 200; property int presses: 0\n"
                 "  MouseArea { anchors.fill: parent; onPressed: parent.presses += 1 }\n"
                 "  ScalableText { objectName: 'text'; width: 300; height: 100; font.family: 'DejaVu Sans'; "
                 "font.pixelSize: 20; text: \"<a href='one'>AAAA</a>\" } }\n"),
            nullptr);
  // The point lies inside the text item, which is above the MouseArea, but far to the right of the
  // link. The press arrives below only if the text item lets it pass.
  QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(250, 50));
  QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(250, 50));
  EXPECT_EQ(view->rootObject()->property("presses").toInt(), 1);
}

class ScalableTextDevicePixelsTest : public ScalableTextTest {};

TEST_F(ScalableTextDevicePixelsTest, GlyphStemsAreAsSharpAsAPainterAtTheDeviceScale) {
  ScalableText* text = showText("text: 'lllHHH'");
  ASSERT_NE(text, nullptr);
  const QImage frame = grabNow();
  const qreal ratio = view->quickWindow()->effectiveDevicePixelRatio();
  // The frame must be in device pixels, 600 columns at ratio 2, or the columns compared below
  // would not match.
  ASSERT_EQ(frame.width(), qRound(300 * ratio));

  QImage reference(frame.size(), QImage::Format_ARGB32_Premultiplied);
  // The image already has its device size; the ratio lets the painter work in item units while the
  // glyphs are rasterized at full resolution.
  reference.setDevicePixelRatio(ratio);
  reference.fill(Qt::white);
  {
    QPainter painter(&reference);
    QTextLayout layout("lllHHH", testFont());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    painter.setPen(Qt::black);
    layout.draw(&painter, QPointF(0, 0));
  }
  const QFontMetrics metrics(testFont());
  // Halfway up the capitals, where the row crosses the stems of both letters. With an ascent of 19
  // and a capital height of 15 at ratio 2 it is (19 - 7) * 2 = 24.
  const int row = qRound((metrics.ascent() - metrics.capHeight() / 2) * ratio);
  int stems = 0;
  for (int x = 0; x < qRound(text->paintedWidth() * ratio); ++x) {
    const int drawn = qGray(frame.pixel(x, row));
    const int painted = qGray(reference.pixel(x, row));
    EXPECT_LE(std::abs(drawn - painted), 1) << "column " << x;
    // Dark columns are counted so that two blank rows, which would agree perfectly, do not pass.
    stems += drawn < 64 ? 1 : 0;
  }
  EXPECT_GT(stems, 6);
}

class ScalableTextRichTest : public ScalableTextTest {
protected:
  void SetUp() override {
    // The delays are spaced so that a test can observe the state between two arrivals: first and
    // third at 300 ms, fourth at 600, second at 900. Bringing them closer together makes those
    // states easy to miss.
    server.serve("/first.png", SvgTest::pngBytes(24, 24, Qt::green), 300);
    server.serve("/second.png", SvgTest::pngBytes(24, 24, Qt::blue), 900);
    server.serve("/third.png", SvgTest::pngBytes(24, 24, Qt::green), 300);
    server.serve("/fourth.png", SvgTest::pngBytes(24, 24, Qt::blue), 600);
  }

  // The src attributes use single quotes because the tests embed this HTML in a QML string with
  // double quotes.
  QString images(std::initializer_list<const char*> paths) const {
    QString html = "Text ";
    for (const char* path : paths)
      html += QString("<img src='%1'>").arg(server.url(path));
    return html;
  }

  ScalableTextImageServer server;
};

TEST_F(ScalableTextRichTest, TheTextShowsAtOnceAndIsLaidOutOnceMoreAfterItsLastImage) {
  ScalableText* text = showText("text: \"" + images({"/first.png", "/second.png"}).toUtf8() + "\"");
  ASSERT_NE(text, nullptr);
  ASSERT_NE(text->document(), nullptr);
  EXPECT_EQ(text->document()->outstanding(), 2);
  const qreal withoutImages = text->paintedWidth();
  EXPECT_GT(withoutImages, 0);
  const auto blue = [](QColor c) { return c == QColor(Qt::blue); };
  EXPECT_EQ(countPixels(view->grabFramebuffer(), QRect(0, 0, 300, 40), blue), 0);
  QSignalSpy laidOut(text, &ScalableText::paintedSizeChanged);
  // Read after the first layout and the grab, so that the one extra paint expected below belongs
  // to the last image.
  const int paints = text->paintCount();

  ASSERT_TRUE(TestSupport::waitUntil([&] { return text->document()->outstanding() == 1; }));
  // The first image has arrived but the second is still awaited, so there must be no layout yet.
  EXPECT_EQ(laidOut.count(), 0);
  ASSERT_TRUE(TestSupport::waitUntil([&] { return laidOut.count() == 1; }));
  ASSERT_TRUE(TestSupport::waitUntil([&] { return text->paintCount() == paints + 1; }));
  EXPECT_GT(text->paintedWidth(), withoutImages);
  // Waits a little longer to show that no second layout or paint follows.
  EXPECT_TRUE(TestSupport::holds([&] { return laidOut.count() == 1 && text->paintCount() == paints + 1; }, 300));
  const QImage frame = view->grabFramebuffer();
  // The image has 24 x 24 = 576 pixels; 400 leaves some room at its edges.
  EXPECT_GT(countPixels(frame, QRect(0, 0, 300, 40), blue), 400);
}

TEST_F(ScalableTextRichTest, ANewTextClearsTheImagesOnceAndLoadsItsOwn) {
  ScalableText* text = showText("text: \"" + images({"/first.png"}).toUtf8() + "\"");
  ASSERT_NE(text, nullptr);
  // The first image must be in before the text changes, so that the count of 1 below stands for
  // the new image alone.
  ASSERT_TRUE(TestSupport::waitUntil([&] { return text->document()->outstanding() == 0; }));
  ScalableTextLog log;
  text->setText(images({"/third.png"}));
  EXPECT_EQ(log.count("CLEAR"), 1);
  EXPECT_EQ(text->document()->outstanding(), 1);
  ASSERT_TRUE(TestSupport::waitUntil([&] { return text->document()->outstanding() == 0; }));
  EXPECT_EQ(server.requests("/third.png"), 1);
}

TEST_F(ScalableTextRichTest, AMissingImageIsReportedOnceForTheWholeRun) {
  // Installed before the scene is shown, because the report may come while the items are created.
  // The changes of width, wrapping and font below must not add another.
  ScalableTextLog log;
  ASSERT_NE(show(QByteArray(kHeader) +
                 "Column { width: 300; height: 200\n"
                 "  ScalableText { objectName: 'one'; text: \"A <img src='Images/missing.png'>\" }\n"
                 "  ScalableText { objectName: 'two'; text: \"B <img src='Images/missing.png'>\" } }\n"),
            nullptr);
  auto* one = item<ScalableText>("one");
  ASSERT_NE(one, nullptr);
  one->setWidth(200);
  one->setWrapMode(ScalableText::WordWrap);
  one->setFont(testFont(30));
  EXPECT_EQ(log.count("missing.png"), 1);
}

TEST_F(ScalableTextRichTest, ARelativeImageNameResolvesAgainstTheDeclaringFile) {
  ASSERT_TRUE(QDir(skinFolder()).mkpath("Parts"));
  ASSERT_TRUE(writeSkinFile("Parts/dot.png", SvgTest::pngBytes(24, 24, Qt::blue)));
  // The image lies beside Label.qml and not beside the file that uses Label, so a name resolved
  // against the outer file would find nothing.
  ASSERT_TRUE(writeSkinFile("Parts/Label.qml", QByteArray(kHeader) + "Item { ScalableText { objectName: 'label'; "
                                                                     "text: \"<img src='dot.png'>\" } }\n"));
  ASSERT_NE(show(QByteArray(kHeader) + "import 'Parts'\nRectangle { color: 'white'; width: 300; height: 200\n"
                                       "  Label {} }\n"),
            nullptr);
  auto* label = item<ScalableText>("label");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->paintedWidth(), 24);
  EXPECT_GT(countPixels(grabNow(), QRect(0, 0, 30, 30), [](QColor c) { return c == QColor(Qt::blue); }), 400);
}

// Runs clean under the address sanitizer: the loads finish after their document is gone.
TEST_F(ScalableTextRichTest, AnItemDestroyedWhileItsImagesLoad) {
  ScalableText* text = showText("text: \"" + images({"/first.png", "/second.png"}).toUtf8() + "\"");
  ASSERT_NE(text, nullptr);
  // Both loads must still be under way here, or deleting the item would not test a late answer.
  ASSERT_EQ(text->document()->outstanding(), 2);
  delete text;
  // The answers reach a document that is gone.
  EXPECT_TRUE(
      TestSupport::waitUntil([&] { return server.answers("/first.png") > 0 && server.answers("/second.png") > 0; }));
  // Lets the events already queued for the late answers run while the test is still watching.
  QCoreApplication::processEvents();
  EXPECT_EQ(server.requests("/second.png"), 1);
}

// Two items share the loads of the same URL: a load that the other item still wants must not
// reach a document whose text has moved on, nor count there.
TEST_F(ScalableTextRichTest, ATextChangedTwiceWhileLoadsAreInFlight) {
  const QByteArray shared = images({"/first.png"}).toUtf8();
  ASSERT_NE(show(QByteArray(kHeader) +
                 "Column { width: 300; height: 200\n"
                 "  ScalableText { objectName: 'changing'; text: \"" +
                 shared +
                 "\" }\n"
                 "  ScalableText { objectName: 'other'; text: \"" +
                 shared + "\" } }\n"),
            nullptr);
  auto* text = item<ScalableText>("changing");
  ASSERT_NE(text, nullptr);
  ASSERT_EQ(text->document()->outstanding(), 1);
  text->setText(images({"/second.png"}));
  // Neither the dropped first image nor the earlier request for the second may be counted: the new
  // text has two images, so two are outstanding.
  text->setText(images({"/fourth.png", "/second.png"}));
  EXPECT_EQ(text->document()->outstanding(), 2);
  QSignalSpy laidOut(text, &ScalableText::paintedSizeChanged);
  // The other item finishes when the first image arrives at about 300 ms, before the fourth at
  // 600. At that moment the changed item must have had no layout and must still wait for both of
  // its own images.
  ASSERT_TRUE(TestSupport::waitUntil([&] { return item<ScalableText>("other")->document()->outstanding() == 0; }));
  EXPECT_EQ(laidOut.count(), 0);
  EXPECT_EQ(text->document()->outstanding(), 2);
  ASSERT_TRUE(TestSupport::waitUntil([&] { return text->document()->outstanding() == 0; }));
  EXPECT_EQ(laidOut.count(), 1);
  // Two images of 24 side by side need at least 48, so both are in the final layout.
  EXPECT_GE(text->paintedWidth(), 48);
}

}  // namespace
