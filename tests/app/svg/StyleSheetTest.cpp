// Style sheets: style elements, xml-stylesheet files and the style attribute, matched through the
// node queries and applied before the element's own attributes.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "SvgTestSupport.h"
#include "app/svg/SvgHandler.h"
#include "app/svg/SvgPresentationAttributes.h"

using namespace Velk;
using namespace SvgTest;

namespace StyleSheetTestLocal {

// Goes through bytes, so the document has no folder of its own. The prolog lands before the root
// element, where a stylesheet instruction belongs. A failed load comes back as a null pointer.
std::unique_ptr<QSvgTinyDocument> parseBody(const QString& body, const QString& prolog = QString()) {
  const QString svg =
      prolog + QStringLiteral("<svg width='10' height='10' viewBox='0 0 10 10'>") + body + QStringLiteral("</svg>");
  return std::unique_ptr<QSvgTinyDocument>(QSvgTinyDocument::load(svg.toUtf8()));
}

// Gives an invalid colour when the element has no fill style of its own, or has one that sets no
// paint. Inherited fills are not looked up. The id must exist, since the node is used unchecked.
QColor fillOf(QSvgTinyDocument& document, const char* id) {
  auto* fill = static_cast<QSvgFillStyle*>(document.namedNode(QLatin1String(id))->ownStyleProperty(FILL));
  return fill && fill->isFillSet() ? fill->qbrush().color() : QColor();
}

// Rules take effect as elements are parsed, so a sheet further down does not reach back to a rect
// already read.
TEST(SvgStyleSheet, StyleElementAppliesOnlyToLaterElements) {
  auto document =
      parseBody(QStringLiteral("<rect id='before' width='5' height='5'/>"
                               "<style type='text/css'>rect { fill: red }</style>"
                               "<rect id='after' width='5' height='5'/>"));
  ASSERT_TRUE(document);
  EXPECT_EQ(fillOf(*document, "before"), QColor());
  EXPECT_EQ(fillOf(*document, "after"), QColor(Qt::red));
}

// Type and element names match in any case here, as TEXT/CSS and RECT show. The rect named child
// fits both RECT and g > rect, and the more specific parent rule wins with green.
TEST(SvgStyleSheet, SelectorsMatchByNameIdClassAndParent) {
  auto document =
      parseBody(QStringLiteral("<style type='TEXT/CSS'>RECT { fill: red } .warn { fill: orange } "
                               "#knob { fill: blue } g > rect { fill: green } textArea { fill: gray } "
                               "stop { stop-color: red }</style>"
                               "<rect id='plain'/><circle id='warned' class='warn'/>"
                               "<circle id='knob'/><g><rect id='child'/></g>"
                               "<textArea id='area'/>"
                               "<linearGradient id='g'><stop offset='0'/></linearGradient>"));
  ASSERT_TRUE(document);
  EXPECT_EQ(fillOf(*document, "plain"), QColor(Qt::red));
  EXPECT_EQ(fillOf(*document, "warned"), QColor("orange"));
  EXPECT_EQ(fillOf(*document, "knob"), QColor(Qt::blue));
  EXPECT_EQ(fillOf(*document, "child"), QColor("green"));
  EXPECT_EQ(fillOf(*document, "area"), QColor("gray"));
  const QGradientStops stops =
      static_cast<QSvgGradientStyle*>(document->namedStyle(QStringLiteral("g")))->qgradient()->stops();
  ASSERT_EQ(stops.size(), 1);
  EXPECT_EQ(stops.first().second, QColor(Qt::black));  // a rule for stop never reaches the stop by name
}

TEST(SvgStyleSheet, ElementReplacesARulesWholePropertyGroup) {
  auto document =
      parseBody(QStringLiteral("<style type='text/css'>rect { fill: red; fill-opacity: 0.5; "
                               "visibility: hidden }</style>"
                               "<rect id='r' fill-rule='evenodd' width='10' height='10'/>"));
  ASSERT_TRUE(document);
  QSvgNode* rect = document->namedNode(QStringLiteral("r"));
  auto* fill = static_cast<QSvgFillStyle*>(rect->ownStyleProperty(FILL));
  ASSERT_TRUE(fill);
  // The element's fill-rule brings a fill style of its own that takes the place of the rule's, so
  // the red and the 0.5 opacity are lost with it.
  EXPECT_FALSE(fill->isFillSet());
  // The hidden from the rule does not survive either, though the element says nothing about
  // visibility.
  EXPECT_TRUE(rect->isVisible());
}

TEST(SvgStyleSheet, StyleSheetFileIsReadInsideTheResourceFolderOnly) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  // The sheet sits in the top folder, beside a.svg and one level above skin/b.svg. That position
  // alone decides which of the two may use it.
  ASSERT_TRUE(writeFile(folder.filePath(QStringLiteral("s.css")), "rect { fill: red }"));
  ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("skin")));
  const QByteArray outside = "<?xml-stylesheet type=\"text/css\" href=\"" + folder.filePath("s.css").toUtf8() + "\"?>";
  const QString previous = QDir::currentPath();
  // Makes s.css reachable through the working directory, so the last case would turn red if a
  // relative name were resolved there.
  QDir::setCurrent(folder.path());
  // Only the first entry colours the rect. The type is compared without regard to case, but
  // single-quoted attributes are not picked up, another type is ignored, and a missing sheet still
  // leaves a usable document.
  const struct {
    const char* prolog;
    QColor fill;
  } cases[] = {{"<?xml-stylesheet type=\"TEXT/CSS\" href=\"s.css\"?>", QColor(Qt::red)},
               {"<?xml-stylesheet type='text/css' href='s.css'?>", QColor()},
               {"<?xml-stylesheet type=\"text/xsl\" href=\"s.css\"?>", QColor()},
               {"<?xml-stylesheet type=\"text/css\" href=\"missing.css\"?>", QColor()}};
  for (const auto& c : cases) {
    ASSERT_TRUE(writeFile(folder.filePath(QStringLiteral("a.svg")),
                          QByteArray(c.prolog) + "<svg><rect id='r' width='1' height='1'/></svg>"));
    std::unique_ptr<QSvgTinyDocument> document(QSvgTinyDocument::load(folder.filePath(QStringLiteral("a.svg"))));
    ASSERT_TRUE(document) << c.prolog;
    EXPECT_EQ(fillOf(*document, "r"), c.fill) << c.prolog;
  }
  // A file in a sub-folder may not reach the sheet above it, by relative or absolute path.
  for (const QByteArray& prolog : {QByteArray("<?xml-stylesheet type=\"text/css\" href=\"../s.css\"?>"), outside}) {
    // The rect has no fill of its own, so any colour found below could only have come from the
    // sheet outside the folder.
    ASSERT_TRUE(writeFile(folder.filePath(QStringLiteral("skin/b.svg")), prolog + "<svg><rect id='r'/></svg>"));
    std::unique_ptr<QSvgTinyDocument> document(QSvgTinyDocument::load(folder.filePath(QStringLiteral("skin/b.svg"))));
    ASSERT_TRUE(document);
    EXPECT_EQ(fillOf(*document, "r"), QColor()) << prolog.toStdString();
  }
  // From bytes no folder is known, so the current directory gives nothing.
  auto fromBytes = parseBody(QStringLiteral("<rect id='r'/>"),
                             QStringLiteral("<?xml-stylesheet type=\"text/css\" href=\"s.css\"?>"));
  EXPECT_EQ(fillOf(*fromBytes, "r"), QColor());
  // The working directory belongs to the whole process, so it is put back for the tests that
  // follow.
  QDir::setCurrent(previous);
}

// Expected pairs alternate name and value. Blanks around the colon go, but one before the
// semicolon stays, as in "1, 2 ". A first declaration without a colon ends the split, so the valid
// stroke after it is lost too.
TEST(SvgStyleSheet, StyleAttributeSplitsIntoDeclarations) {
  const struct {
    const char* style;
    QStringList pairs;
  } cases[] = {{"fill : red;stroke:blue", {"fill", "red", "stroke", "blue"}},
               {"fill: red !important", {"fill", "red !important"}},
               {"fill:red", {"fill", "red"}},
               {"fill red; stroke: blue", {}},
               {"stroke-dasharray: 1, 2 ;", {"stroke-dasharray", "1, 2 "}}};
  for (const auto& c : cases) {
    // The minimal document only provides a handler to call; the style text is passed in directly
    // below.
    QSvgHandler handler(QByteArray("<svg/>"));
    const std::unique_ptr<QSvgTinyDocument> document(handler.document());  // the caller's to delete
    QVector<SvgStyleDeclaration> declarations;
    handler.splitStyleAttribute(QLatin1String(c.style), &declarations);
    QStringList pairs;
    for (const SvgStyleDeclaration& declaration : declarations)
      pairs << *declaration.name.string() << *declaration.value.string();
    EXPECT_EQ(pairs, c.pairs) << c.style;
  }
  auto document = parseBody(QStringLiteral("<rect id='r' style='fill: red !important'/>"));
  // The split leaves "red !important" as the value, which is not read as a colour, so the fill
  // stays unset.
  EXPECT_EQ(fillOf(*document, "r"), QColor());
}

}  // namespace StyleSheetTestLocal
