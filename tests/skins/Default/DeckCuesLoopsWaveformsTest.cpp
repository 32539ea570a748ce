// A DJ works one deck's quick cues, beat loops and waveforms with the mouse on the real program: a
// track whose marker tone tells its last 12 s (1000 Hz) from the rest (440 Hz) plays on deck A; a
// quick cue stored near its start shows on the waveform and the overview, a drag on the overview
// seeks into the last part, and the cue brings the start back, as the master is heard. A beat
// loop of one bar and its halving show as the distance of the loop markers on the waveform, and the
// zoom buttons and the wheel stretch and shrink that distance by the zoom's steps.

#include <gtest/gtest.h>

#include "SkinRun.h"

namespace {

using namespace SkinRunSupport;

constexpr double kEarly = 440.0, kLate = 1000.0;
constexpr double kBpm = 120.0;
constexpr int kSeconds = 60;
/// What one zoom step changes the seconds across the strip by.
constexpr double kZoomStep = 1.5;

/// Where the marker tone changes, in seconds: far enough from where the drag presses that playing on
/// from there never reaches it while the test waits.
constexpr int kLateFrom = 48;

/// 60 s at 120 BPM with its kicks; the marker tone changes for the last 12 s.
bool writeTrack(const QString& path) {
  const int late = kLateFrom * static_cast<int>(kRate);
  return Fixtures::write(juce::File(path.toStdString()), kSeconds * static_cast<int>(kRate), 2, kRate, 16,
                         [late](int channel, int frame) {
                           return TrackFixtures::sample(channel, frame, kBpm, frame < late ? kEarly : kLate);
                         });
}

class DeckCuesLoopsWaveformsTest : public SkinRunTest {
protected:
  /// Waits until the master plays the one tone and not the other.
  bool hears(JackTestClient& recorder, double tone, double other) {
    return ShellTest::waitUntil(
        [&] {
          listen(recorder, 0.5);
          return markerDb(recorder, tone, 0.4) > -45.0 && markerDb(recorder, other, 0.4) < -60.0;
        },
        20000);
  }
  /// The distance in pixels between the outermost loop markers on a waveform (columns drawn mostly in
  /// the markers' colour); -1 without two of them.
  int loopWidth(const XvfbServer& screen, const QRect& waveform) const {
    const QImage picture = screen.image(_main).copy(waveform);
    const QRgb marker = QColor("#efb03d").rgb();
    int first = -1, last = -1;
    for (int x = 0; x < picture.width(); ++x) {
      int inked = 0;
      for (int y = 0; y < picture.height(); ++y)
        inked += differ(picture.pixel(x, y), marker) ? 0 : 1;
      if (inked * 10 >= picture.height() * 6) {
        if (first < 0)
          first = x;
        last = x;
      }
    }
    return first >= 0 && last - first > 4 ? last - first : -1;
  }
  /// Waits until the loop markers lie `ratio` times as far apart as `from` (within 15 %).
  bool loopBecomes(const XvfbServer& screen, const QRect& waveform, int from, double ratio, int* now) const {
    return ShellTest::waitUntil(
        [&] {
          *now = loopWidth(screen, waveform);
          return *now > 0 && std::abs(*now - from * ratio) <= from * ratio * 0.15;
        },
        20000);
  }
  /// The share of an area's pixels in a colour.
  double shareOf(const XvfbServer& screen, const QRect& area, const QColor& colour) const {
    return pixelsWhere(screen.image(_main).copy(area), [&](QRgb pixel) { return !differ(pixel, colour.rgb()); }).share;
  }
};

TEST_F(DeckCuesLoopsWaveformsTest, ADjSetsAndJumpsToAQuickCueSeeksOnTheOverviewLoopsAndZooms) {
  ASSERT_TRUE(writeTrack(track("late.wav")));
  SkinLayout skin;
  ASSERT_TRUE(skin.loaded());
  for (const char* control :
       {"DeckA.QuickCue1", "DeckA.BeatLoop1", "DeckA.LoopHalve", "DeckA.ZoomIn", "DeckA.ZoomOut", "DeckA.OverviewSeek"})
    ASSERT_FALSE(skin.area(control).isEmpty()) << control << " in the skin";
  ShellTest::SharedJackServer server;
  XvfbServer screen(1440, 900);
  ASSERT_NE(screen.x(), nullptr) << "Xvfb runs";
  ASSERT_NO_FATAL_FAILURE(startOn(screen));
  std::unique_ptr<JackTestClient> recorder = record(server);
  ASSERT_NO_FATAL_FAILURE(openAndPlayDeckA(screen, skin, *recorder, track("late.wav"), kEarly));

  // A click on the empty first cue stores it: its button and a marker on the waveform and on the
  // overview take the quick cues' colour.
  const QColor cueColour = skin.colour("/Scheme/Waveform/QuickCueMarker");
  const QRect waveform = skin.area("DeckA.Waveform");
  const QRect overview = skin.area("DeckA.Overview");
  const QPoint cueLamp = skin.at("DeckA.QuickCue1", 0.2, 0.5);
  EXPECT_EQ(shareOf(screen, waveform, cueColour), 0.0);
  EXPECT_EQ(shareOf(screen, overview, cueColour), 0.0);
  EXPECT_NE(QColor(screen.image(_main).pixel(cueLamp)), cueColour);
  click(screen, skin.at("DeckA.QuickCue1"));
  park(screen);
  EXPECT_TRUE(ShellTest::waitUntil([&] { return QColor(screen.image(_main).pixel(cueLamp)) == cueColour; }, 20000))
      << "the stored cue's button lights" << (keep(screen.image(_main), "SkinCueFailed.png"), "");
  EXPECT_TRUE(ShellTest::waitUntil([&] { return shareOf(screen, waveform, cueColour) > 0.0; }, 20000))
      << "the cue's marker on the waveform";
  EXPECT_TRUE(ShellTest::waitUntil([&] { return shareOf(screen, overview, cueColour) > 0.0; }, 20000))
      << "the cue's marker on the overview";

  // Pressed early on the overview and dragged into the last part: the deck plays from where the
  // drag let go.
  drag(screen, skin.at("DeckA.Overview", 0.1, 0.5), skin.at("DeckA.Overview", 0.9, 0.5), 4);
  park(screen);
  EXPECT_TRUE(hears(*recorder, kLate, kEarly)) << "the drag on the overview seeks into the last part";

  // The stored cue takes the deck back to the start.
  click(screen, skin.at("DeckA.QuickCue1"));
  park(screen);
  EXPECT_TRUE(hears(*recorder, kEarly, kLate)) << "the quick cue jumps back";

  // A beat loop of one bar, lit, then halved: its markers half as far apart. No loop markers show
  // before.
  EXPECT_EQ(loopWidth(screen, waveform), -1);
  click(screen, skin.at("DeckA.BeatLoop1"));
  park(screen);
  const QPoint loopLamp = skin.at("DeckA.BeatLoop1", 0.2, 0.5);
  EXPECT_TRUE(ShellTest::waitUntil(
      [&] { return QColor(screen.image(_main).pixel(loopLamp)) == skin.colour("/Scheme/DeckA"); }, 20000))
      << "the loop's size lights";
  int bar = -1;
  ASSERT_TRUE(ShellTest::waitUntil([&] { return (bar = loopWidth(screen, waveform)) > 0; }, 20000))
      << "the loop's markers show" << (keep(screen.image(_main), "SkinLoopFailed.png"), "");
  // At the strip's starting zoom of 10 s, a bar of 2 s takes about a fifth of it.
  EXPECT_NEAR(bar, waveform.width() / 5.0, waveform.width() / 20.0);
  int now = -1;
  click(screen, skin.at("DeckA.LoopHalve"));
  park(screen);
  EXPECT_TRUE(loopBecomes(screen, waveform, bar, 0.5, &now)) << "halved: " << now << " px against " << bar;
  const int half = loopWidth(screen, waveform);
  EXPECT_TRUE(hears(*recorder, kEarly, kLate)) << "the deck loops near the start";

  // Each zoom step in stretches the loop by the step, once the engine has taken the step before;
  // a wheel notch towards the DJ zooms out by one.
  click(screen, skin.at("DeckA.ZoomIn"));
  park(screen);
  EXPECT_TRUE(loopBecomes(screen, waveform, half, kZoomStep, &now)) << "zoomed in: " << now << " against " << half;
  click(screen, skin.at("DeckA.ZoomIn"));
  park(screen);
  EXPECT_TRUE(loopBecomes(screen, waveform, half, kZoomStep * kZoomStep, &now))
      << "zoomed in twice: " << now << " against " << half;
  moveTo(screen, skin.at("DeckA.Waveform", 0.25, 0.5));
  screen.xdotool({"click", "5"});
  park(screen);
  EXPECT_TRUE(loopBecomes(screen, waveform, half, kZoomStep, &now)) << "the wheel zooms out: " << now;
  click(screen, skin.at("DeckA.ZoomOut"));
  park(screen);
  EXPECT_TRUE(loopBecomes(screen, waveform, half, 1.0, &now)) << "zoomed out again: " << now;
}

}  // namespace
