// The Sound page of the set-up view asked for a driver type whose device does not open (ALSA on a
// machine without a sound card, as the test machines are): the page says so in its message line,
// the type list goes back to the type that plays, and deck A, playing through the test's JACK
// server all the while, is heard without a break.

#include <algorithm>

#include <gtest/gtest.h>

#include "SetupRun.h"

namespace {

using namespace SkinRunSupport;

// The driver type list's rows (Setup/SoundPage.qml).
constexpr int kTypeRows = 4;
// The stretches of the recording whose marker level counts: short enough that a break of a device
// closed and opened again shows in one.
constexpr double kWindowSeconds = 0.1;

class SoundRefusalTest : public SetupRunTest {
protected:
  /// Whether a row of the type list is lit as the selected one.
  bool lit(const XvfbServer& screen, const QRect& row, QRgb colour) const {
    return pixelsWhere(screen.image(_main).copy(row), [&](QRgb pixel) { return !differ(pixel, colour); }).share > 0.3;
  }
};

TEST_F(SoundRefusalTest, ADriverTypeThatDoesNotOpenIsRefusedOnThePageWhileDeckAPlaysOn) {
  ASSERT_TRUE(TrackFixtures::writeWav(track("deck1.wav"), TrackFixtures::kDeck1Bpm, TrackFixtures::kDeck1Marker));
  const double marker = TrackFixtures::kDeck1Marker;
  SkinLayout skin;
  ASSERT_TRUE(skin.loaded());
  ASSERT_TRUE(layOutSetupPage(skin, "Sound"));
  // The message line takes its place in the page once it has a text.
  QQuickItem* line = skin.item("Setup.SoundMessage");
  ASSERT_TRUE(line && line->parentItem() && line->parentItem()->parentItem());
  line->parentItem()->parentItem()->setProperty("refusal", "\"ALSA\" could not be opened");
  layOutAsDrawn(line->parentItem());
  const QRgb selected = skin.colour("/Scheme/Button/DownState").rgb();
  const QRgb invalid = skin.colour("/Scheme/Invalid").rgb();
  const QRect message = skin.area("Setup.SoundMessage");
  ASSERT_FALSE(message.isEmpty());

  ShellTest::SharedJackServer server;
  XvfbServer screen(1440, 900);
  ASSERT_NE(screen.x(), nullptr) << "Xvfb runs";
  ASSERT_NO_FATAL_FAILURE(startOn(screen));
  std::unique_ptr<JackTestClient> recorder = record(server);
  ASSERT_NO_FATAL_FAILURE(openAndPlayDeckA(screen, skin, *recorder, track("deck1.wav"), marker));

  // The Sound page: the type that plays (JACK) lit, another type listed beside it.
  key(screen, "ctrl+p");
  ASSERT_TRUE(ShellTest::waitUntil([&] { return setupShown(screen, skin); }, 20000)) << "Ctrl+P opens the set-up";
  park(screen);
  int playing = -1, other = -1;
  ASSERT_TRUE(ShellTest::waitUntil(
      [&] {
        playing = other = -1;
        for (int row = 0; row < kTypeRows; ++row) {
          const QRect inside = outputRow(skin, "Setup.DeviceType", row, kTypeRows).adjusted(4, 1, -4, -1);
          if (lit(screen, inside, selected))
            playing = row;
          else if (other < 0 && !inkIn(screen, inside).isEmpty())
            other = row;
        }
        return playing >= 0 && other >= 0;
      },
      20000))
      << "the type list shows the type that plays and another" << (keep(screen.image(_main), "SoundTypes.png"), "");
  const auto invalidShare = [&] {
    return pixelsWhere(screen.image(_main).copy(message), [&](QRgb pixel) { return !differ(pixel, invalid); }).share;
  };
  EXPECT_EQ(invalidShare(), 0.0) << "no message before a choice";

  // The other type chosen: refused in the message line, the list back on the type that plays.
  const long chosenAt = recorder->recordedFrames();
  click(screen, outputRow(skin, "Setup.DeviceType", other, kTypeRows).center());
  park(screen);
  EXPECT_TRUE(ShellTest::waitUntil([&] { return invalidShare() > 0.01; }, 30000))
      << "the page says the type could not be opened" << (keep(screen.image(_main), "SoundRefusalMissing.png"), "");
  EXPECT_TRUE(ShellTest::waitUntil(
      [&] {
        return lit(screen, outputRow(skin, "Setup.DeviceType", playing, kTypeRows).adjusted(4, 1, -4, -1), selected);
      },
      20000))
      << "the type that plays is lit again";
  keep(settled(screen, {skin.area("Setup.CPU"), skin.areaAround("ToolTip")}), "SoundRefusal.png");

  // Deck A heard from before the choice to two seconds after the message: every stretch of the
  // recording carries its marker.
  ASSERT_TRUE(recorder->waitForFrames(frames(2.0), 60000));
  const long from = chosenAt - frames(1.0), to = recorder->recordedFrames();
  const std::vector<double> levels =
      TestSupport::bandLevelsDb(recorder->recorded(0, from, to), 0, to - from, marker, kRate, kWindowSeconds);
  ASSERT_FALSE(levels.empty());
  const auto quietest = std::min_element(levels.begin(), levels.end());
  EXPECT_GT(*quietest, -45.0) << "deck A drops out " << (quietest - levels.begin()) * kWindowSeconds - 1.0
                              << " s after the choice, to " << *quietest << " dB";
  EXPECT_TRUE(hears(*recorder, marker)) << "and plays on";
}

}  // namespace
