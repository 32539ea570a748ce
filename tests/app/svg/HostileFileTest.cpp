// Files made to hurt: size, count, depth, fan-out, entity, style and drawing-cost bombs fail the
// load with a reason, fast; images and style sheets outside the resource folder, through a
// symlink, on a FIFO or behind a URL are never opened.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "SvgTestSupport.h"
#include "app/svg/SvgHandler.h"
#include "fakes/WarningCapture.h"

using namespace Velk;
using namespace SvgTest;

namespace {

// Without their limits these files cost from seconds to minutes, and with them milliseconds. The
// cost is the loading thread's own CPU time, held to a second (stretched in sanitizer builds); the
// watchdog's wall-clock bound only ends a hang, which a machine busy with other work may stretch.
constexpr std::chrono::nanoseconds kCaseCost = std::chrono::seconds(1) * sanitizerSlowdown;
constexpr std::chrono::seconds kRefusalBound(5);

/// A case's CPU time in milliseconds, for failure messages.
long long milliseconds(std::chrono::nanoseconds spent) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(spent).count();
}

/// A PNG signature and header claiming a size, without pixel data.
QByteArray pngHeader(quint32 width, quint32 height) {
  QByteArray bytes = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");
  // PNG stores numbers with the highest byte first: 20000 is 0x4e20 and becomes the bytes 00 00 4e
  // 20.
  for (quint32 value : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8)
      bytes.append(char((value >> shift) & 0xff));
  bytes.append(QByteArray::fromHex("0806000000"));
  bytes.append(QByteArray(4, '\0'));  // CRC, not checked before the size is read
  return bytes;
}

/// Loads a file, expecting the read failure message that names the reason.
void expectRefused(const QString& path, const char* reason) {
  // The capture has to exist before the load, because the reason for a refusal is reported as a
  // warning and not through the return value, which is just null.
  WarningCapture capture;
  std::unique_ptr<QSvgTinyDocument> document(QSvgTinyDocument::load(path));
  EXPECT_FALSE(document) << reason;
  // Exactly one message is allowed. The fatal check also keeps the calls of first() below away
  // from an empty list; it leaves this helper, but the calling test goes on.
  ASSERT_EQ(capture.warnings().size(), 1) << reason;
  EXPECT_TRUE(capture.warnings().first().startsWith(QStringLiteral("Cannot read file '%1', because: ").arg(path)))
      << capture.warnings().first().toStdString();
  EXPECT_TRUE(capture.warnings().first().contains(QLatin1String(reason))) << capture.warnings().first().toStdString();
}

// Each test gets a temporary tree with two sibling folders: skin, which serves as the resource
// folder, and outside, whose files must stay unread. The current directory is moved into skin for
// the length of the test, so a lookup that wrongly used it would find the files there.
class SvgHostileFile : public ::testing::Test {
protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the tests can rely on the
    // folders being there.
    ASSERT_TRUE(_root.isValid());
    ASSERT_TRUE(QDir(_root.path()).mkpath(QStringLiteral("skin/sub")));
    ASSERT_TRUE(QDir(_root.path()).mkpath(QStringLiteral("outside")));
    _skin = _root.filePath(QStringLiteral("skin"));
    // The current directory belongs to the whole process, so it is remembered before the change
    // and restored for the tests that follow.
    _previous = QDir::currentPath();
    QDir::setCurrent(_skin);
  }
  // Runs before the members are destroyed, so the process has left the temporary tree by the time
  // QTemporaryDir deletes it.
  void TearDown() override { QDir::setCurrent(_previous); }

  QString skinFile(const QString& name) const { return _skin + QLatin1Char('/') + name; }

  /// Loads a file of the skin holding one image element with that href; true when it drew ink.
  bool imageDraws(const QString& href, QStringList* debugLines = nullptr) {
    // The SVG is written into skin/sub while skin is passed as the resource folder, so a name
    // resolved against the wrong one of the two gives a different result. Each call overwrites the
    // same file.
    if (!writeFile(skinFile(QStringLiteral("sub/i.svg")),
                   QStringLiteral("<svg xmlns:xlink='x' width='10' height='10' viewBox='0 0 10 10'><image width='10' "
                                  "height='10' xlink:href='%1'/></svg>")
                       .arg(href)
                       .toUtf8()))
      return false;
    WarningCapture capture;
    std::unique_ptr<QSvgTinyDocument> document(QSvgTinyDocument::load(skinFile(QStringLiteral("sub/i.svg")), _skin));
    // The lines are copied after the load and before the drawing, so they hold what loading said
    // about the image.
    if (debugLines)
      *debugLines = capture.debugLines();
    // An image that is turned down does not fail the document; it leaves the picture blank, and
    // the ink bounds are then a default QRect.
    return document && inkBounds(drawDocument(*document, 10, 10)) != QRect();
  }

  QTemporaryDir _root;
  QString _skin;
  QString _previous;
};

}  // namespace

TEST_F(SvgHostileFile, DeepNestingIsRefused) {
  const QString path = skinFile(QStringLiteral("deep.svg"));
  ASSERT_TRUE(
      writeFile(path, "<svg>" + QByteArray("<g>").repeated(10000) + QByteArray("</g>").repeated(10000) + "</svg>"));
  expectRefused(path, "nested deeper than 256 levels");
  // The root counts as a level: 255 groups inside svg make exactly 256, the deepest nesting that
  // still loads.
  ASSERT_TRUE(writeFile(path, "<svg>" + QByteArray("<g>").repeated(255) + QByteArray("</g>").repeated(255) + "</svg>"));
  std::unique_ptr<QSvgTinyDocument> document(QSvgTinyDocument::load(path));
  EXPECT_TRUE(document);
}

TEST_F(SvgHostileFile, TooManyElementsAreRefused) {
  const QString path = skinFile(QStringLiteral("many.svg"));
  // Together with the root these are 100001 elements, one more than the limit.
  ASSERT_TRUE(writeFile(path, "<svg>" + QByteArray("<desc/>").repeated(100000) + "</svg>"));
  expectRefused(path, "more than 100000 elements");
}

TEST_F(SvgHostileFile, HugeFileIsRefusedAndHugeBytesFailSilently) {
  const QString path = skinFile(QStringLiteral("huge.svg"));
  // The bulk is a single comment, so the parser would have almost nothing to build and the size
  // alone has to cause the refusal: 17 MiB against a limit of 16 MiB.
  const QByteArray huge = "<svg><!--" + QByteArray(17 * 1024 * 1024, 'x') + "--></svg>";
  ASSERT_TRUE(writeFile(path, huge));
  expectRefused(path, "larger than 16777216 bytes");
  WarningCapture capture;
  // The same bytes passed directly have no path to name in a message, so the load returns null
  // without a warning.
  std::unique_ptr<QSvgTinyDocument> document(QSvgTinyDocument::load(huge));
  EXPECT_FALSE(document);
  EXPECT_TRUE(capture.warnings().isEmpty());
}

TEST_F(SvgHostileFile, BillionLaughsIsRefused) {
  QByteArray doctype = "<!DOCTYPE svg [<!ENTITY l0 \"lol\">";
  // Every entity repeats the one before it ten times, so the three characters of l0 grow to 3 ×
  // 10^9 in l9, from a file of well under a kilobyte.
  for (int i = 1; i < 10; ++i)
    doctype +=
        QStringLiteral("<!ENTITY l%1 \"%2\">").arg(i).arg(QStringLiteral("&l%1;").arg(i - 1).repeated(10)).toUtf8();
  doctype += "]>";
  const QString path = skinFile(QStringLiteral("laughs.svg"));
  ASSERT_TRUE(writeFile(path, doctype + "<svg><text>&l9;</text></svg>"));
  WarningCapture capture;
  std::unique_ptr<QSvgTinyDocument> document(QSvgTinyDocument::load(path));
  EXPECT_FALSE(document);
  ASSERT_EQ(capture.warnings().size(), 1);
  // Just the start of the message is compared here, not the reason that follows it.
  EXPECT_TRUE(capture.warnings().first().startsWith(QStringLiteral("Cannot read file")));
}

TEST_F(SvgHostileFile, UseFanOutIsRefusedOnceExpanded) {
  QByteArray body = "<rect id='l0' width='1' height='1'/>";
  // Each group uses the previous level ten times, so level n stands for 10^n rectangles. The file
  // itself holds 1 rectangle, 10 groups and 100 uses, which means the limit has to count nodes
  // with the references expanded. Every link points to an earlier element, so no ring cuts the
  // expansion short.
  for (int level = 1; level <= 10; ++level) {
    body += "<g id='l" + QByteArray::number(level) + "'>";
    for (int i = 0; i < 10; ++i)
      body += "<use xlink:href='#l" + QByteArray::number(level - 1) + "'/>";
    body += "</g>";
  }
  const QString path = skinFile(QStringLiteral("fan.svg"));
  ASSERT_TRUE(writeFile(path, "<svg xmlns:xlink='x'>" + body + "</svg>"));
  expectRefused(path, "more than 200000 nodes");
}

TEST_F(SvgHostileFile, TooManyStyleRulesAreRefused) {
  QByteArray rules;
  // The loop includes 10000 itself and so writes 10001 rules, one more than allowed.
  for (int i = 0; i <= 10000; ++i)
    rules += ".c" + QByteArray::number(i) + " { fill: red }\n";
  const QString path = skinFile(QStringLiteral("rules.svg"));
  ASSERT_TRUE(writeFile(path, "<svg><style type='text/css'><![CDATA[" + rules + "]]></style></svg>"));
  expectRefused(path, "more than 10000 style rules");
}

TEST_F(SvgHostileFile, CostBombsInsideTheSizeLimitAreRefusedFast) {
  // Five bytes a segment and four bytes a point keep a million of them at about 5 MB and 4 MB,
  // below the input limit, so the point counts are what stops these files.
  const QByteArray segments = " l1 1";
  const QByteArray points = " 1 2";
  // 9000 rules stay below the rule limit and 99000 elements below the element limit. Their
  // product, 891 million selector tests, is what exceeds the 4000000 allowed.
  QByteArray classRules;
  for (int i = 0; i < 9000; ++i)
    classRules += ".c" + QByteArray::number(i) + " { fill: red }\n";
  const QByteArray classStyle = "<style type='text/css'><![CDATA[" + classRules + "]]></style>";
  // Each reference takes 3 bytes in the file and adds 4000 characters, so 10000 of them ask for 40
  // million; the budget of 1000000 is used up after 250.
  const QByteArray entity = "<!DOCTYPE svg [<!ENTITY e \"" + QByteArray(4000, 'x') + "\">]>";
  // Each case keeps within the simpler limits and breaks one on combined cost. The path of 150000
  // points is allowed alone, but ten uses make 1.5 million points against 500000, and 3000
  // declarations over 1000 elements make 3 million against 250000.
  const struct {
    const char* name;
    QByteArray svg;
    // A part of the refusal message. It ties the case to its own limit, so being refused for
    // another cause fails the test.
    const char* reason;
  } cases[] = {
      {"one path of a million segments", "<svg><path d='M0 0" + segments.repeated(1000000) + "'/></svg>",
       "a path of more than 200000 points"},
      {"a polyline of a million points", "<svg><polyline points='" + points.repeated(1000000) + "'/></svg>",
       "a polyline of more than 200000 points"},
      {"a polygon of 300000 points", "<svg><polygon points='" + points.repeated(300000) + "'/></svg>",
       "a polygon of more than 200000 points"},
      {"a glyph of 300000 segments",
       "<svg><font horiz-adv-x='1'><glyph unicode='A' d='M0 0" + segments.repeated(300000) + "'/></font></svg>",
       "a glyph of more than 200000 points"},
      {"a path of 150000 points used ten times",
       "<svg xmlns:xlink='x'><defs><path id='p' d='M0 0" + segments.repeated(150000) + "'/></defs>" +
           QByteArray("<use xlink:href='#p'/>").repeated(10) + "</svg>",
       "more than 500000 points in all shapes with use references expanded"},
      {"a 4000-character entity used 10000 times in one text",
       entity + "<svg><text>" + QByteArray("&e;").repeated(10000) + "</text></svg>",
       "entity references add more than 1000000 characters"},
      {"a 4000-character entity in 10000 attributes",
       entity + "<svg>" + QByteArray("<g class='&e;'/>").repeated(10000) + "</svg>",
       "entity references add more than 1000000 characters"},
      {"9000 class rules over 99000 elements", "<svg>" + classStyle + QByteArray("<rect/>").repeated(99000) + "</svg>",
       "style rules take more than 4000000 selector tests"},
      {"9000 class rules over 99000 gradient stops",
       "<svg>" + classStyle + "<linearGradient>" + QByteArray("<stop/>").repeated(99000) + "</linearGradient></svg>",
       "style rules take more than 4000000 selector tests"},
      {"a rule of 3000 declarations over 1000 elements",
       "<svg><style type='text/css'>rect {" + QByteArray(" fill: red;").repeated(3000) + "}</style>" +
           QByteArray("<rect/>").repeated(1000) + "</svg>",
       "style rules apply more than 250000 declarations"},
  };
  // One watchdog serves all cases in turn: start names the running case and stop returns the CPU
  // time spent since then.
  CaseWatchdog watchdog(kRefusalBound);
  for (const auto& c : cases) {
    const QString path = skinFile(QStringLiteral("bomb.svg"));
    ASSERT_TRUE(writeFile(path, c.svg)) << c.name;
    // A file over the byte limit would be turned away before the parser reached the limit under
    // test.
    ASSERT_LT(c.svg.size(), QSvgHandler::maxInputBytes) << c.name;
    // Building and writing the file are finished by now, so the measured time covers the load and
    // the checks of its message.
    watchdog.start(c.name);
    expectRefused(path, c.reason);
    const std::chrono::nanoseconds spent = watchdog.stop();
    EXPECT_LT(spent, kCaseCost) << c.name << ": " << milliseconds(spent) << " ms of CPU time";
  }
}

TEST_F(SvgHostileFile, AdjacentSiblingRulesStayCheapOverManySiblings) {
  // Each of the five rules steps back nine siblings from every rectangle.
  const QByteArray chain = QByteArray("rect + ").repeated(9) + "rect";
  QByteArray rules;
  for (int i = 0; i < 5; ++i)
    rules += chain + " { stroke-width: " + QByteArray::number(i + 1) + " }\n";
  const QString path = skinFile(QStringLiteral("siblings.svg"));
  ASSERT_TRUE(writeFile(path, "<svg><style type='text/css'>" + rules + "</style>" +
                                  QByteArray("<rect width='1' height='1'/>").repeated(10000) + "</svg>"));
  CaseWatchdog watchdog(kRefusalBound);
  watchdog.start("10000 siblings under adjacent-sibling rules");
  std::unique_ptr<QSvgTinyDocument> document(QSvgTinyDocument::load(path));
  const std::chrono::nanoseconds spent = watchdog.stop();
  EXPECT_LT(spent, kCaseCost) << milliseconds(spent) << " ms of CPU time";
  // Unlike the cost bombs this file is within the limits, so it must load and keep all its
  // rectangles, not just come back quickly.
  ASSERT_TRUE(document);
  EXPECT_EQ(document->renderers().size(), 10000);
}

TEST_F(SvgHostileFile, DashesTooManyToDrawBecomeASolidStroke) {
  // The unit of the limit is dashes, so length and period both matter. The circle of radius 1e6 is
  // about 6.28 million long, and a period of 2 gives some 3 million dashes. The short line of 10
  // has a period of 2e-30. The circle of radius 4 is about 25 long, needs around 13 dashes and
  // stays dashed.
  const struct {
    const char* shape;
    bool solid;
  } cases[] = {
      {"<circle cx='5' cy='1000005' r='1e6' stroke-dasharray='1 1'", true},
      {"<rect x='-1e30' y='0' width='2e30' height='5' stroke-dasharray='1 1'", true},
      {"<line x1='-1e30' y1='5' x2='1e30' y2='5' stroke-dasharray='1 1'", true},
      {"<path d='M-1e30 5 L1e30 5' stroke-dasharray='1 1'", true},
      {"<polygon points='-1e30,5 1e30,5 0,6' stroke-dasharray='1 1'", true},
      {"<polyline points='-1e30,5 1e30,5' stroke-dasharray='1 1'", true},
      {"<path d='M0 5 L10 5' stroke-dasharray='1e-30 1e-30'", true},  // a tiny period on a short line
      {"<circle cx='5' cy='5' r='4' stroke-dasharray='1 1'", false},
      {"<path d='M0 5 L10 5' stroke-dasharray='1 1'", false},
  };
  const QStringList drawnSolid(QStringLiteral("A dashed stroke of more than 100000 dashes is drawn solid"));
  CaseWatchdog watchdog(kRefusalBound);
  for (const auto& c : cases) {
    // The shape strings leave their tag open so that the common stroke attributes can be added
    // here.
    const QByteArray svg = "<svg width='10' height='10' viewBox='0 0 10 10'>" + QByteArray(c.shape) +
                           " fill='none' stroke='black' stroke-width='1'/></svg>";
    std::unique_ptr<QSvgTinyDocument> document(QSvgTinyDocument::load(svg));
    ASSERT_TRUE(document) << c.shape;
    // Loading accepts these files, and the limit acts while drawing. The capture therefore begins
    // after the load and sees what the draw reports.
    WarningCapture capture;
    watchdog.start(c.shape);
    const QImage image = drawDocument(*document, 10, 10);
    const std::chrono::nanoseconds spent = watchdog.stop();
    EXPECT_LT(spent, kCaseCost) << c.shape << ": " << milliseconds(spent) << " ms of CPU time";
    // The stroke has to stay visible: falling back to a solid line must not turn into drawing
    // nothing, whatever the size of the coordinates.
    EXPECT_NE(inkBounds(image), QRect()) << c.shape;
    EXPECT_EQ(capture.warnings(), c.solid ? drawnSolid : QStringList()) << c.shape;
  }
}

TEST_F(SvgHostileFile, ExternalEntityIsNeverResolved) {
  const QString fifo = _root.filePath(QStringLiteral("outside/secret"));
  // A FIFO without a writer blocks whoever opens it for reading, so any attempt to resolve the
  // entity shows as a hang instead of passing unnoticed.
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString path = skinFile(QStringLiteral("entity.svg"));
  ASSERT_TRUE(writeFile(
      path,
      QStringLiteral("<!DOCTYPE svg [<!ENTITY x SYSTEM \"%1\">]><svg><text>&x;</text></svg>").arg(fifo).toUtf8()));
  WarningCapture capture;
  // Opening the FIFO would block this load for ever; the reference stays an unresolved entity.
  std::unique_ptr<QSvgTinyDocument> document(QSvgTinyDocument::load(path));
  ASSERT_TRUE(document);
  // The text element itself survives; only its entity reference has no content.
  EXPECT_EQ(document->renderers().size(), 1);
}

TEST_F(SvgHostileFile, ImagesAreReadOnlyFromRegularFilesInsideTheFolder) {
  ASSERT_TRUE(writeFile(skinFile(QStringLiteral("sub/in.png")), pngBytes(4, 4, Qt::red)));
  ASSERT_TRUE(writeFile(skinFile(QStringLiteral("top.png")), pngBytes(4, 4, Qt::red)));
  ASSERT_TRUE(writeFile(_root.filePath(QStringLiteral("outside/x.png")), pngBytes(4, 4, Qt::red)));
  // This picture really exists where ../x.png leads from the skin folder, so refusing that name
  // cannot be explained by a missing file.
  ASSERT_TRUE(writeFile(_root.filePath(QStringLiteral("x.png")), pngBytes(4, 4, Qt::red)));
  // The link lies inside the folder and its target outside, so a check of the name alone would let
  // it through.
  ASSERT_TRUE(QFile::link(_root.filePath(QStringLiteral("outside/x.png")), skinFile(QStringLiteral("link.png"))));
  ASSERT_EQ(::mkfifo(QFile::encodeName(skinFile(QStringLiteral("fifo.png"))).constData(), 0600), 0);
  // The header claims 400 million pixels, about 1.6 GB at four bytes each. The claimed size has to
  // stop the image before memory is reserved for it.
  ASSERT_TRUE(writeFile(skinFile(QStringLiteral("big.png")), pngHeader(20000, 20000)));

  // Relative names resolve against the resource folder, not the file's folder or the current one.
  EXPECT_TRUE(imageDraws(QStringLiteral("sub/in.png")));
  EXPECT_TRUE(imageDraws(QStringLiteral("top.png")));
  EXPECT_TRUE(imageDraws(skinFile(QStringLiteral("top.png"))));
  // In order: an absolute path outside, a climb out of the folder, a name that exists only beside
  // the SVG in sub, a symlink to the outside, a FIFO, a URL for a file whose plain path was
  // accepted above, and the oversized header.
  const QString refused[] = {_root.filePath(QStringLiteral("outside/x.png")),
                             QStringLiteral("../x.png"),
                             QStringLiteral("in.png"),
                             QStringLiteral("link.png"),
                             QStringLiteral("fifo.png"),
                             QStringLiteral("file://") + skinFile(QStringLiteral("top.png")),
                             QStringLiteral("big.png")};
  for (const QString& href : refused) {
    QStringList debugLines;
    EXPECT_FALSE(imageDraws(href, &debugLines)) << href.toStdString();
    // Two spaces follow "from" because the message ends with one and qDebug puts another between
    // its arguments; it also adds the quotes around the name.
    EXPECT_EQ(debugLines, QStringList(QStringLiteral("couldn't create image from  \"%1\"").arg(href)))
        << href.toStdString();
  }
}

TEST_F(SvgHostileFile, NetworkImageIsNeverFetched) {
  // The socket is non-blocking so that the accept at the end returns at once when nobody has
  // connected.
  const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  ASSERT_GE(server, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port was left at 0, so the system picks a free one, and getsockname reads it back for the
  // address in the image reference.
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // A listening socket queues connections without an accept, so even an attempt that was given up
  // afterwards could be noticed below.
  ASSERT_EQ(::listen(server, 4), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const QString href = QStringLiteral("http://127.0.0.1:%1/x.png").arg(ntohs(address.sin_port));
  EXPECT_FALSE(imageDraws(href));
  EXPECT_LT(::accept(server, nullptr, nullptr), 0);  // no connection is waiting
  ::close(server);
}

TEST_F(SvgHostileFile, BytesOpenNoFilesWithoutAFolder) {
  // The file lies in the current directory, so it would be found if bytes without a folder fell
  // back to that directory.
  ASSERT_TRUE(writeFile(skinFile(QStringLiteral("top.png")), pngBytes(4, 4, Qt::red)));
  const QByteArray svg =
      "<svg xmlns:xlink='x' width='10' height='10'><image width='10' height='10' "
      "xlink:href='top.png'/></svg>";
  WarningCapture capture;
  std::unique_ptr<QSvgTinyDocument> document(QSvgTinyDocument::load(svg));
  ASSERT_TRUE(document);
  EXPECT_EQ(inkBounds(drawDocument(*document, 10, 10)), QRect());
  // The same bytes draw once the folder is given, which shows that the blank result above came
  // from the missing folder and not from a faulty picture.
  std::unique_ptr<QSvgTinyDocument> withFolder(QSvgTinyDocument::load(svg, _skin));
  ASSERT_TRUE(withFolder);
  EXPECT_NE(inkBounds(drawDocument(*withFolder, 10, 10)), QRect());
}
