// A second opinion: standard-conformant files drawn by this renderer and by rsvg-convert agree on
// nearly every pixel. Only features where this renderer follows the standard are compared (group
// opacity only on children that do not overlap: it is applied per element).
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <memory>

#include "SvgTestSupport.h"

using namespace Velk;
using namespace SvgTest;

namespace {

// The name of an entry becomes the stem of its SVG and PNG files and the label on its failures, so
// keep names unique and fit for a file name.
const struct {
  const char* name;
  // Written to disk byte for byte, then read by both renderers. Each root declares the SVG
  // namespace, which a standard reader needs to recognise the elements.
  const char* svg;
} referenceFiles[] = {
    {"shapes",
     "<svg xmlns='http://www.w3.org/2000/svg' width='96' height='64' viewBox='0 0 96 64'>"
     "<rect x='4' y='4' width='40' height='24' fill='#c03020'/><circle cx='70' cy='20' r='16' fill='#2060c0'/>"
     "<ellipse cx='24' cy='48' rx='20' ry='10' fill='#20a040'/>"
     "<polygon points='52,60 92,60 72,36' fill='#e0c000'/></svg>"},
    {"arcs",
     "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='64' viewBox='0 0 64 64'>"
     "<path d='M8 32 A24 24 0 0 1 56 32 Z' fill='#803080'/>"
     "<path d='M8 40 a12 8 30 1 0 24 0 z' fill='#308080'/></svg>"},
    {"minified arcs",  // each flag one character, the end point's x written straight after them
     "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='64' viewBox='0 0 64 64'>"
     "<path d='M8 24a24 24 0 0148 0z' fill='#803080'/>"
     "<path d='M8 40a12 8 30 1024 0z' fill='#308080'/>"
     "<path d='M34 50a.5.5 0 11 12 0 6 6 0 1012 0z' fill='#c08000'/></svg>"},
    {"transforms",
     "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='64' viewBox='0 0 128 128'>"
     "<g transform='translate(64 64) rotate(30) scale(1.5 1)'><rect x='-20' y='-10' width='40' height='20' "
     "fill='#404040'/></g><rect transform='skewX(20)' x='4' y='90' width='30' height='30' fill='#a06000'/></svg>"},
    {"gradients",
     "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='64' viewBox='0 0 64 64'><defs>"
     "<linearGradient id='l' x1='0' y1='0' x2='1' y2='0'><stop offset='0' stop-color='#ff0000'/>"
     "<stop offset='1' stop-color='#0000ff'/></linearGradient>"
     "<radialGradient id='r' cx='0.5' cy='0.5' r='0.5'><stop offset='0' stop-color='#ffffff'/>"
     "<stop offset='1' stop-color='#008000'/></radialGradient></defs>"
     "<rect width='64' height='32' fill='url(#l)'/><rect y='32' width='64' height='32' fill='url(#r)'/></svg>"},
    {"opacity",
     "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='64' viewBox='0 0 64 64'>"
     "<rect width='64' height='64' fill='#ffffff'/><rect x='8' y='8' width='40' height='40' fill='#ff0000' "
     "fill-opacity='0.5'/><g opacity='0.5'><circle cx='40' cy='40' r='20' fill='#0000ff'/></g>"
     "<line x1='0' y1='60' x2='64' y2='60' stroke='#000000' stroke-width='4' stroke-opacity='0.5'/></svg>"},
};

/// Whether two premultiplied-independent colours differ by at most the tolerance in every channel.
bool close(QRgb a, QRgb b, int tolerance) {
  // With a tolerance of 24, channel values 200 and 224 agree while 200 and 225 do not. Colour
  // counts even where alpha is 0, so two invisible pixels can still disagree.
  return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance &&
         qAbs(qBlue(a) - qBlue(b)) <= tolerance && qAbs(qAlpha(a) - qAlpha(b)) <= tolerance;
}

}  // namespace

TEST(SvgReferenceRender, AgreesWithRsvgOnStandardFiles) {
  const QString rsvg = QStandardPaths::findExecutable(QStringLiteral("rsvg-convert"));
  // The skip returns from the test at once, so a machine without the tool reports a skipped test,
  // not a failed one.
  if (rsvg.isEmpty())
    GTEST_SKIP() << "rsvg-convert (librsvg2-bin) is not installed";
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  for (const auto& file : referenceFiles) {
    // Puts the entry's name on failures inside the loop. A failed ASSERT below leaves the whole
    // test, so the entries after it are not compared.
    SCOPED_TRACE(file.name);
    const QString svgPath = folder.filePath(QLatin1String(file.name) + QStringLiteral(".svg"));
    const QString pngPath = folder.filePath(QLatin1String(file.name) + QStringLiteral(".png"));
    {
      // The block ends this object's life before the converter starts, which flushes and closes
      // the file. Otherwise the other process could read a partly written SVG.
      QFile out(svgPath);
      ASSERT_TRUE(out.open(QIODevice::WriteOnly));
      out.write(file.svg);
    }
    QProcess process;
    // Arguments go as a list without a shell, so the space in "minified arcs" stays inside a
    // single path.
    process.start(rsvg, {svgPath, QStringLiteral("-o"), pngPath});
    // The limit is in milliseconds. The call also gives false when the process could not start.
    ASSERT_TRUE(process.waitForFinished(60000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    // Gives the reference one pixel layout whatever the PNG stored. Converting a null image yields
    // a null image, so an unreadable PNG is caught by the next check.
    const QImage reference = QImage(pngPath).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(reference.isNull());

    // load hands over a bare pointer that the caller must delete.
    std::unique_ptr<QSvgTinyDocument> document(QSvgTinyDocument::load(svgPath));
    ASSERT_TRUE(document);
    // Drawn at the size the converter chose, so equal coordinates mean the same spot in both
    // images.
    const QImage ours = drawDocument(*document, reference.width(), reference.height());
    int agreeing = 0;
    for (int y = 0; y < ours.height(); ++y)
      for (int x = 0; x < ours.width(); ++x)
        agreeing += close(ours.pixel(x, y), reference.pixel(x, y), 24);
    const int total = ours.width() * ours.height();
    // Multiplying both sides avoids a rounded percentage. For 64 by 64 there are 4096 pixels, so
    // 4056 must agree and at most 40 may differ. Untouched background counts as agreement too.
    EXPECT_GE(agreeing * 100, total * 99) << agreeing << " of " << total << " pixels agree";
  }
}
