// The renderer object: loading replaces the document, drives the animation timer and asks for a
// repaint; rendering draws the whole document or one element.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtMath>

#include "SvgTestSupport.h"
#include "app/svg/SvgRenderer.h"
#include "fakes/WarningCapture.h"

using namespace Velk;
using namespace SvgTest;

namespace {

// The square covers the middle half of each axis, away from the edges, so a test can tell the
// element's own bounds from the whole document's.
const QByteArray staticSvg =
    "<svg width='100' height='100' viewBox='0 0 100 100'>"
    "<rect id='r' x='25' y='25' width='50' height='50' fill='blue'/></svg>";

/// A bar from the centre to the right, rotated about the centre from 0 to 180 degrees in 1 s.
const QByteArray animatedSvg =
    "<svg width='100' height='100' viewBox='0 0 100 100'><rect x='50' y='48' width='50' height='4' fill='red'>"
    "<animateTransform attributeName='transform' type='rotate' from='0 50 50' to='180 50 50' dur='1s' "
    "fill='freeze'/></rect></svg>";

}  // namespace

// One renderer takes both files in turn, because the second load has to undo what the first one
// started.
TEST(SvgRenderer, AnimatedFileStartsTheTimerAndAStaticOneStopsIt) {
  QSvgRenderer renderer;
  QSignalSpy repaints(&renderer, &QSvgRenderer::repaintNeeded);
  EXPECT_EQ(renderer.viewBoxF(), QRectF(0, 0, 0, 0));

  EXPECT_TRUE(renderer.load(animatedSvg));
  // No event loop has run yet, so the timer cannot have fired and this single signal comes from
  // load itself.
  EXPECT_EQ(repaints.count(), 1);
  ASSERT_TRUE(renderer.animationTimer());
  EXPECT_TRUE(renderer.animationTimer()->isActive());
  // The default of 30 frames per second gives 1000 / 30 = 33 ms in whole numbers.
  EXPECT_EQ(renderer.animationTimer()->interval(), 33);
  // wait runs an event loop, without which the timer could not fire. It returns at the first
  // signal, so 5000 ms is only the upper limit.
  EXPECT_TRUE(repaints.wait(5000));  // the timer asks for repaints

  EXPECT_TRUE(renderer.load(staticSvg));
  // The timer object outlives the change of document and is merely stopped.
  EXPECT_FALSE(renderer.animationTimer()->isActive());
  EXPECT_EQ(renderer.viewBoxF(), QRectF(0, 0, 100, 100));
}

TEST(SvgRenderer, FramesPerSecondRefusesNegativeValuesAndZeroStartsNoTimer) {
  QSvgRenderer renderer;
  WarningCapture capture;
  renderer.setFramesPerSecond(-1);
  EXPECT_EQ(capture.warnings(),
            QStringList(QStringLiteral("QSvgRenderer::setFramesPerSecond: Cannot set negative value -1")));
  // The refused value leaves the default in place.
  EXPECT_EQ(renderer.framesPerSecond(), 30);
  renderer.setFramesPerSecond(0);
  EXPECT_TRUE(renderer.load(animatedSvg));
  // The pointer is null here, unlike the stopped timer a static file leaves after an animated one.
  // Code that uses animationTimer() must allow for both.
  EXPECT_FALSE(renderer.animationTimer());
}

TEST(SvgRenderer, MissingFileLeavesTheRendererEmptyAndStillAsksForARepaint) {
  QTemporaryDir folder;
  QSvgRenderer renderer;
  // A good document goes in first, so the checks below show that a failed load drops it instead of
  // keeping the old picture.
  ASSERT_TRUE(renderer.load(staticSvg));
  // Created after the first load, so only the failing load is counted.
  QSignalSpy repaints(&renderer, &QSvgRenderer::repaintNeeded);
  WarningCapture capture;
  const QString path = folder.filePath(QStringLiteral("missing.svg"));
  EXPECT_FALSE(renderer.load(path));
  EXPECT_EQ(repaints.count(), 1);
  EXPECT_FALSE(renderer.isValid());
  ASSERT_EQ(capture.warnings().size(), 1);
  // Only the start is compared, as the reason that follows comes from the system and can vary.
  EXPECT_TRUE(capture.warnings().first().startsWith(QStringLiteral("Cannot open file '%1', because: ").arg(path)));
  QImage image = blankImage(10, 10);
  QPainter painter(&image);
  renderer.render(&painter);  // nothing to draw, and no crash
  EXPECT_EQ(inkBounds(image), QRect());
}

TEST(SvgRenderer, RotationFollowsTheDocumentsClock) {
  QSvgRenderer renderer;
  ASSERT_TRUE(renderer.load(animatedSvg));
  qint64 now = 0;
  // The lambda holds now by reference, so assigning to it moves the document's time without any
  // real waiting.
  renderer.document()->animationClock().setTimeSource([&now] { return now; });
  const auto frameAt = [&](qint64 ms) {
    now = ms;
    QImage image = blankImage(100, 100);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
  };
  // Without this draw the frame at 500 would itself become the start, and the bar would still be
  // at 0 degrees.
  frameAt(0);  // the first draw starts the clock
  // Half of the 1 s duration gives 180 * 0.5 = 90 degrees. With y pointing down, the bar's point
  // (90, 50) turns to (50, 90).
  const QImage half = frameAt(500);
  // At 90 degrees the bar points down from the centre.
  EXPECT_EQ(half.pixel(50, 90), qRgb(255, 0, 0));
  // The unrotated bar covers this point, so a clear pixel shows that it moved and was not drawn
  // twice.
  EXPECT_EQ(qAlpha(half.pixel(90, 50)), 0);
}

TEST(SvgRenderer, RendersOneElementIntoBounds) {
  QSvgRenderer renderer;
  ASSERT_TRUE(renderer.load(staticSvg));
  QImage image = blankImage(20, 20);
  QPainter painter(&image);
  // The element's 50 by 50 area is scaled by 0.2 to fill the target, and its offset of 25 must not
  // show in the result.
  renderer.render(&painter, QStringLiteral("r"), QRectF(0, 0, 10, 10));
  // A paint device takes one active painter at a time, so this one ends before the image is
  // inspected and painted again.
  painter.end();
  EXPECT_EQ(inkBounds(image), QRect(0, 0, 10, 10));
  WarningCapture capture;
  QPainter again(&image);
  renderer.render(&again, QStringLiteral("nothing"));
  // An unknown id is reported as a debug line, not as a warning.
  EXPECT_EQ(capture.debugLines(), QStringList(QStringLiteral("Couldn't find node nothing. Skipping rendering.")));
}

TEST(SvgRenderer, MetaObjectOffersTheLoadAndRenderSlots) {
  QSvgRenderer renderer;
  const QMetaObject* meta = renderer.metaObject();
  EXPECT_STREQ(meta->className(), "Velk::QSvgRenderer");
  // Signatures use the meta-object's normalised spelling, without spaces or const references.
  // indexOfSlot gives -1 for one it cannot find.
  for (const char* slot : {"load(QString)", "load(QByteArray)", "load(QXmlStreamReader*)", "render(QPainter*)",
                           "render(QPainter*,QRectF)", "render(QPainter*,QString,QRectF)", "render(QPainter*,QString)"})
    EXPECT_GE(meta->indexOfSlot(slot), 0) << slot;
  bool loaded = false;
  // Caller and object share a thread, so the call runs directly and the result is filled in on
  // return.
  ASSERT_TRUE(QMetaObject::invokeMethod(&renderer, "load", Q_RETURN_ARG(bool, loaded), Q_ARG(QByteArray, staticSvg)));
  EXPECT_TRUE(loaded);
  EXPECT_EQ(renderer.property("viewBox").toRectF(), QRectF(0, 0, 100, 100));
}
