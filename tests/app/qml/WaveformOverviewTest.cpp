// The waveform overview on deck 1's waveform model that the engine's end of a real pipe 3 fed: a
// 10-second track (441000 frames at 44100 Hz) of full peaks on a canvas of 400 x 60 device pixels,
// as an item painted onto an image and in a real window under xvfb-run.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "OverviewImages.h"
#include "QmlViewFixture.h"
#include "WaveformFeed.h"
#include "app/qml/OverviewPainters.h"
#include "app/qml/QmlWaveformOverviewWidget.h"

namespace {

using namespace wavefeed;
using namespace overview;

const QColor kRemaining(255, 0, 0);
const QColor kElapsed(0, 255, 0);
const QColor kElapsedLoop(0, 0, 255);
const QColor kBorders(Qt::white);

// The overview as an item of its own, painted onto an image at the scale of 1.
class OverviewItemTest : public WaveformFeed {
protected:
  void SetUp() override {
    WaveformFeed::SetUp();
    if (HasFatalFailure())
      return;
    loadTrack(0, kFrames, kRate, std::vector<float>(kAllPeaks, 1.0f), kAllPeaks);
    overview.setSize(QSizeF(kWidth, kHeight));
    overview.setWaveformBordersPenColor(kBorders);
  }

  QImage paintOverview() {
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(kBlack);
    QPainter painter(&image);
    overview.paint(&painter);
    return image;
  }
  QmlWaveformOverviewWidget overview;
};

TEST_F(OverviewItemTest, ThePlayPositionMovesTheNowLineOnlyByWholeColumns) {
  overview.setTrackPosition(1000);
  EXPECT_EQ(overview.trackPosition(), -1);
  overview.setSampler(deck(0));
  const std::pair<int, int> clamped[] = {{-5, 0}, {500000, kFrames}};
  for (const auto& [written, stored] : clamped) {
    overview.setTrackPosition(written);
    EXPECT_EQ(overview.trackPosition(), stored) << written;
  }
  EXPECT_EQ(overview.nowLinePixel(), kWidth);
  // The waveform painter hears of the position only when the now line moves, and the overview
  // repaints only then.
  for (int position = 0; position <= 551; ++position)
    overview.setTrackPosition(position);
  EXPECT_EQ(overview.nowLinePixel(), 0);
  EXPECT_EQ(overview.waveformPainter()->trackPosition(), 0);
  overview.setTrackPosition(552);
  EXPECT_EQ(overview.nowLinePixel(), 1);
  EXPECT_EQ(overview.waveformPainter()->trackPosition(), 552);
}

TEST_F(OverviewItemTest, TheMarkerPictureIsRebuiltOnlyWhenMarkersOrTheirSwitchesChange) {
  overview.setSampler(deck(0));
  paintOverview();
  qint64 key = overview.markersPixmap().cacheKey();
  int rebuilds = 0;
  const auto countRebuild = [&] {
    if (overview.markersPixmap().cacheKey() != key)
      ++rebuilds;
    key = overview.markersPixmap().cacheKey();
  };
  for (bool value : {false, true, true}) {
    overview.setDrawCueMarker(value);
    countRebuild();
  }
  EXPECT_EQ(rebuilds, 2);
  feed(QuickCue, 0, words({2, kFrames / 2}));
  countRebuild();
  EXPECT_EQ(rebuilds, 3);
  EXPECT_FALSE(overview.markersPixmap().isNull());
}

TEST_F(OverviewItemTest, ANewRemainingColourRedrawsTheOverviewFromTheSamplersData) {
  overview.setSampler(deck(0));
  paintOverview();
  overview.setWaveformRemainingPenColor(kRemaining);
  OverviewWaveformPainter* painter = overview.waveformPainter();
  EXPECT_EQ(painter->drawnFraction(), deck(0)->loadedFraction());
  for (int x : {0, 200, 398})
    EXPECT_EQ(painter->remainingPixmap().pixelColor(x, kHeight / 2), kRemaining) << x;
}

TEST_F(OverviewItemTest, APositionAndAQuickCueBeforeTheLengthPaintOnlyTheBorders) {
  overview.setSampler(deck(0));
  overview.setTrackPosition(kFrames / 2);
  paintOverview();
  feed(NewTrack, 0);
  feed(SampleRate, 0, float64(kRate));
  feed(Samples, 0, float32s(std::vector<float>(100, 1.0f), 0, 100));
  overview.setTrackPosition(kFrames / 3);
  feed(QuickCue, 0, words({1, kFrames / 3}));
  feed(Cue, 0, words({kFrames / 4}));
  feed(LoopIn, 0, words({0}));
  const QImage image = paintOverview();
  // Borders at the top margin and above the bottom margin less the border width.
  for (int x : {50, 200, 399})
    EXPECT_EQ(litRows(image, x), QVector<int>({2, 45})) << x;
  EXPECT_EQ(litRows(image, 0), QVector<int>());
}

TEST_F(OverviewItemTest, ASkinThatDestroysTheModelAndTheQuickCueMarkerKeepsTheBorders) {
  auto* own = new Sampler(QString("/Engine/Deck1/Sampler"), nullptr);
  auto* marker = new SVGMarker;
  overview.setSampler(own);
  overview.setSvgQuickCueMarker(marker);
  paintOverview();
  delete own;
  delete marker;
  EXPECT_EQ(overview.sampler(), nullptr);
  EXPECT_EQ(overview.cueMarkerPainter()->quickCueMarker(), nullptr);
  overview.setTrackPosition(1000);
  overview.redrawMarkers();
  const QImage image = paintOverview();
  EXPECT_EQ(litRows(image, 200), QVector<int>({2, 45}));
}

// The overview in a real window, without margins, so that every column of the waveform covers the
// middle row.
class OverviewWindowTest : public QmlViewOn<WaveformFeed> {
protected:
  void SetUp() override {
    QmlViewOn::SetUp();
    if (HasFatalFailure())
      return;
    services.skin = skinFolder();
    // A blue quick-cue graphic 10 units wide, whose bottom cap of 20 holds the label.
    ASSERT_TRUE(writeSkinFile("Svg/cue.svg",
                              "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='60'>"
                              "<rect width='10' height='60' fill='#0000ff'/></svg>"));
    const QByteArray qml =
        "import QtQuick 2.0\nimport Velk 1.0\nRectangle { width: 440; height: 100; color: 'black'\n"
        "SvgDocument { id: doc; source: 'Svg/cue.svg' }\n"
        "SvgItem { id: graphic; document: doc; visible: false }\n"
        "SVGMarker { id: cue; svg: graphic; bottomMargin: 20 }\n"
        "QmlWaveformOverviewWidget { objectName: 'overview'; x: 20; y: 20; width: 400; height: 60\n"
        "  sampler: Velk.getSampler('/Engine/Deck1/Sampler'); topOffset: 0; bottomOffset: 0\n"
        "  waveformRemainingPenColor: '#ff0000'; waveformElapsedPenColor: '#00ff00'\n"
        "  waveformElapsedLoopPenColor: '#0000ff'; nowLinePenWidth: 1; nowLinePenColor: '#ffffff'\n"
        "  drawLoopMarker: false; svgQuickCueMarker: cue; quickCueMarkerFontColor: '#ffffff'\n"
        "  quickCueMarkerFont.pixelSize: 12 } }\n";
    ASSERT_NE(showWith(root.get(), qml), nullptr);
    overview = item<QmlWaveformOverviewWidget>("overview");
    ASSERT_NE(overview, nullptr);
    loadTrack(0, kFrames, kRate, std::vector<float>(kAllPeaks, 1.0f), kAllPeaks);
  }
  void TearDown() override {
    view.reset();
    QmlViewOn::TearDown();
  }

  /// The colour of a canvas column in the middle row of the grabbed frame.
  QColor columnColour(const QImage& frame, int x) const { return QColor(frame.pixel(20 + x, 20 + kHeight / 2)); }

  QmlWaveformOverviewWidget* overview = nullptr;
};

TEST_F(OverviewWindowTest, ThePlayPositionSplitsThePlayedFromTheRemainingPart) {
  overview->setTrackPosition(kFrames / 2);
  const QImage frame = repaintAndGrab();
  const std::pair<int, QColor> columns[] = {{0, kElapsed},     {150, kElapsed},   {198, kElapsed},
                                            {202, kRemaining}, {300, kRemaining}, {399, kRemaining}};
  for (const auto& [x, colour] : columns)
    EXPECT_EQ(columnColour(frame, x), colour) << x;
  EXPECT_EQ(columnColour(frame, 200), QColor(Qt::white));
}

TEST_F(OverviewWindowTest, AnActiveLoopShowsItsPlayedAndRemainingPartsBetweenThePlayedRest) {
  feed(LoopIn, 0, words({kFrames / 4}));
  feed(LoopOut, 0, words({kFrames * 3 / 4}));
  overview->sampler()->switchLoop();
  ASSERT_TRUE(overview->sampler()->loopActive());
  overview->setTrackPosition(kFrames / 2);
  const QImage frame = repaintAndGrab();
  // Loop from column 100 to 300, the play position at 200.
  const std::pair<int, QColor> columns[] = {{0, kElapsed},       {99, kElapsed},    {100, kElapsedLoop},
                                            {198, kElapsedLoop}, {202, kRemaining}, {299, kRemaining},
                                            {300, kElapsed},     {399, kElapsed}};
  for (const auto& [x, colour] : columns)
    EXPECT_EQ(columnColour(frame, x), colour) << x;
}

TEST_F(OverviewWindowTest, AQuickCueLabelIsCentredOnItsMarker) {
  overview->setTrackPosition(0);
  feed(QuickCue, 0, words({2, kFrames / 4}));
  const QImage frame = repaintAndGrab();
  // The label's white ink is the only green in the bottom cap: the waveform still to play is red,
  // the graphic blue.
  double inkColumns = 0;
  int ink = 0;
  for (int y = 40; y < kHeight; ++y)
    for (int x = 80; x < 120; ++x)
      if (QColor(frame.pixel(20 + x, 20 + y)).green() > 100) {
        inkColumns += x;
        ++ink;
      }
  ASSERT_GT(ink, 0);
  EXPECT_NEAR(inkColumns / ink, 100.0, 1.5);
  EXPECT_EQ(QColor(frame.pixel(20 + 100, 20 + 10)), QColor(0, 0, 255));
}

}  // namespace
