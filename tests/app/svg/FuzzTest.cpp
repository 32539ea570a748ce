// Seeded mutations of small SVG files, each parsed and drawn: no crash, no sanitizer report. A
// failing case is named by its seed and file; a hang is caught by the test's time-out.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <memory>
#include <random>

#include "SvgTestSupport.h"
#include "fakes/WarningCapture.h"

using namespace Velk;
using namespace SvgTest;

namespace {

struct SeedFile {
  const char* name;
  const char* contents;
};

const SeedFile seedFiles[] = {
    {"shapes.svg",
     "<svg width='64' height='64' viewBox='0 0 64 64'><rect x='2' y='2' width='20' height='10' rx='3' fill='red'/>"
     "<circle cx='40' cy='20' r='10' stroke='blue' stroke-width='2' stroke-dasharray='3 1'/>"
     "<ellipse cx='20' cy='40' rx='8' ry='4'/><line x1='0' y1='0' x2='64' y2='64' stroke='black'/>"
     "<polygon points='0,0 10,0 10,10'/><polyline points='5 5 20 20 30 5' fill='none' stroke='green'/></svg>"},
    {"paths.svg",
     "<svg width='64' height='64'><path d='M10 10 L20 20 H30 V40 C40 40 50 50 60 60 S 10 10 5 5 Q 1 2 3 4 T 9 9 "
     "A 10 5 30 1 0 50 50 a 0 0 0 0 1 5 5 z m 3 3 l 1 1 z' fill-rule='evenodd' transform='rotate(30 32 32) "
     "scale(0.9) skewX(10) matrix(1 0 0 1 2 2)'/></svg>"},
    {"paint.svg",
     "<svg width='64' height='64' xmlns:xlink='http://www.w3.org/1999/xlink'><defs><linearGradient id='a' x1='0' "
     "x2='100%' spreadMethod='reflect'><stop offset='0' stop-color='red'/><stop offset='50%' stop-color='#00f' "
     "stop-opacity='0.5'/></linearGradient><radialGradient id='b' xlink:href='#a' r='0.4' "
     "gradientTransform='translate(1)'/><solidColor id='c' solid-color='green' solid-opacity='0.3'/></defs>"
     "<g opacity='0.7' comp-op='multiply'><rect width='64' height='30' fill='url(#a)'/>"
     "<rect y='30' width='64' height='34' fill='url(#b)' stroke='url(#c)'/></g></svg>"},
    {"text.svg",
     "<svg width='64' height='64'><style type='text/css'>text { fill: red } .b { font-weight: bold }</style>"
     "<text x='2' y='20' font-size='12' text-anchor='middle'>Hi <tspan class='b'>there</tspan> you</text>"
     "<textArea x='0' y='30' width='60' height='30' xml:space='preserve'>one two<tbreak/>three</textArea>"
     "<font id='f' horiz-adv-x='500'><font-face font-family='F' units-per-em='1000'/>"
     "<glyph unicode='A' d='M0 0 L500 0 L250 700 z'/></font><text y='60' font-family='F' font-size='10'>AAA</text>"
     "</svg>"},
    {"structure.svg",
     "<svg width='64' height='64' xmlns:xlink='http://www.w3.org/1999/xlink'><g id='g1' transform='translate(4,4)'>"
     "<rect id='r' width='10' height='10' fill='blue'><animateColor attributeName='fill' values='red;blue' "
     "dur='1s' repeatCount='indefinite'/></rect></g><use xlink:href='#g1' x='20'/><use xlink:href='#r' y='30'/>"
     "<switch><rect systemLanguage='en' width='5' height='5'/><g requiredFeatures='x'/></switch>"
     "<svg x='1' width='10' height='10' viewBox='0 0 5 5'><circle r='2'/></svg>"
     "<g><animateTransform attributeName='transform' type='scale' from='1' to='2' dur='2s' fill='freeze'/>"
     "<rect width='3' height='3'/></g></svg>"},
};

/// One mutation of the text, chosen and placed by the generator.
QByteArray mutate(QByteArray text, std::mt19937& random) {
  const auto pick = [&random](int size) { return size <= 0 ? 0 : int(random() % unsigned(size)); };
  static const QRegularExpression number(QStringLiteral("-?[0-9]+(\\.[0-9]+)?"));
  static const QRegularExpression element(QStringLiteral("<[a-zA-Z][^<>]*/>"));
  const int steps = 1 + pick(4);
  for (int step = 0; step < steps; ++step) {
    switch (pick(5)) {
      case 0:  // byte flips
        for (int i = 0; i < 1 + pick(8) && !text.isEmpty(); ++i)
          text[pick(text.size())] = char(random() & 0xff);
        break;
      case 1:  // a cut
        if (!text.isEmpty()) {
          const int at = pick(text.size());
          text.remove(at, 1 + pick(text.size() - at));
        }
        break;
      case 2: {  // a number set to an extreme
        const QString source = QString::fromLatin1(text);
        QList<QRegularExpressionMatch> matches;
        for (auto it = number.globalMatch(source); it.hasNext();)
          matches.append(it.next());
        if (!matches.isEmpty()) {
          const QRegularExpressionMatch& m = matches.at(pick(matches.size()));
          static const char* const extremes[] = {"1e999", "-0", "1E5", "-1e999", "1e308", "0"};
          text.replace(m.capturedStart(), m.capturedLength(), extremes[pick(6)]);
        }
        break;
      }
      case 3:    // an element spliced in elsewhere
      case 4: {  // or duplicated many times
        const QString source = QString::fromLatin1(text);
        QList<QRegularExpressionMatch> matches;
        for (auto it = element.globalMatch(source); it.hasNext();)
          matches.append(it.next());
        if (!matches.isEmpty()) {
          const QByteArray piece = matches.at(pick(matches.size())).captured().toLatin1();
          const int copies = step % 2 ? 1 : 1 + pick(50);
          text.insert(pick(text.size()), piece.repeated(copies));
        }
        break;
      }
    }
  }
  return text;
}

}  // namespace

TEST(SvgFuzz, MutatedFilesParseAndDrawSafely) {
  WarningCapture quiet;  // the mutations warn a lot; the verdict is the absence of faults
  constexpr int cases = 5000;
  for (int seed = 0; seed < cases; ++seed) {
    const SeedFile& file = seedFiles[seed % (sizeof(seedFiles) / sizeof(seedFiles[0]))];
    SCOPED_TRACE(::testing::Message() << "seed " << seed << ", file " << file.name);
    std::mt19937 random(seed);
    const QByteArray text = mutate(QByteArray(file.contents), random);
    std::unique_ptr<QSvgTinyDocument> document(QSvgTinyDocument::load(text));
    if (document) {
      QImage image = blankImage(64, 64);
      QPainter painter(&image);
      document->draw(&painter, QRectF(0, 0, 64, 64));
    }
    if (seed % 500 == 0)
      quiet.clear();
  }
}
