// The timecode page in the real program: deck A is switched to timecode on the page (its switch,
// its control input and that input's pair, the record's kind), a turntable of the test plays a
// generated timecode record into the pair through JACK, and the deck follows it: its time display
// runs, and what the master plays is the track at the record's speed (the track's marker tone at
// the marker's pitch times the speed). Taking the pair away on the page loses the record.

#include <gtest/gtest.h>

#include "SetupRun.h"
#include "TimecodeGenerator.h"

namespace {

using namespace SkinRunSupport;

constexpr int kGeneration = 4;  // the page's fourth kind of record
constexpr int kGenerationRow = 3;
constexpr int kGenerationRows = 5;
constexpr int kInputRows = 4;

/// A stretch of the record as the turntable plays it: from a record second, at a steady speed. The
/// turntable plays it over and over, as a needle put back: within the deck's 60 s track.
JackTestClient::Channels spin(double fromSecond, double speed, double seconds) {
  const auto frames = static_cast<std::size_t>(seconds * kRate);
  JackTestClient::Channels pair(2, std::vector<float>(frames));
  TimecodeGenerator(kGeneration).render(pair[0].data(), pair[1].data(), int(frames), fromSecond * kRate, speed, kRate);
  return pair;
}

class TimecodeSetupTest : public SetupRunTest {
protected:
  /// Waits until the master's last half second has the marker tone at the pitch of `speed`, louder
  /// than at the pitch of `other`.
  bool playsAt(JackTestClient& recorder, double marker, double speed, double other) {
    return ShellTest::waitUntil(
        [&] {
          listen(recorder, 0.5);
          _heard = markerDb(recorder, marker * speed, 0.5);
          _other = markerDb(recorder, marker * other, 0.5);
          return _heard > -45.0 && _heard > _other + 20.0;
        },
        60000);
  }
  double _heard = 0.0, _other = 0.0;
};

TEST_F(TimecodeSetupTest, DeckAFollowsATimecodeRecordOnTheInputPairItsPageChose) {
  ASSERT_TRUE(TrackFixtures::writeWav(track("deck1.wav"), TrackFixtures::kDeck1Bpm, TrackFixtures::kDeck1Marker));
  const double marker = TrackFixtures::kDeck1Marker;
  const JackTestClient::Channels normal = spin(5.0, 1.0, 40.0), faster = spin(10.0, 1.25, 30.0);
  SkinLayout skin;
  ASSERT_TRUE(skin.loaded());
  ASSERT_TRUE(layOutSetupPage(skin, "Timecode"));
  ShellTest::JackServer server(2, 2);
  XvfbServer screen(1440, 900);
  ASSERT_NE(screen.x(), nullptr) << "Xvfb runs";
  ASSERT_NO_FATAL_FAILURE(startOn(screen));
  std::unique_ptr<JackTestClient> recorder = record(server);
  ASSERT_NO_FATAL_FAILURE(open(screen, skin, "DeckA", track("deck1.wav")));
  ASSERT_TRUE(ShellTest::waitUntil([&] { return !inkIn(screen, skin.area("DeckA.Remaining")).isEmpty(); }, 60000));

  // The turntable takes the dummy sound card's place on Velk's first input pair.
  JackTestClient turntable("turntable", 0, 2, 0.0);
  ASSERT_TRUE(turntable.valid());
  ASSERT_TRUE(turntable.connectOutputs({kVelkClient + ":in_1", kVelkClient + ":in_2"}))
      << server.ports(kVelkClient + ":").join(", ").toStdString();
  turntable.play(normal, true);
  listen(*recorder, 1.0);
  EXPECT_LT(markerDb(*recorder, marker, 0.5), -60.0) << "the deck stands before it follows the record";

  // The page: control input 1 for deck A, its first input pair, the record's kind, the switch.
  click(screen, skin.at("Setup"));
  click(screen, skin.at("Setup.Timecode"));
  click(screen, outputRow(skin, "Setup.TimecodeChannelA", 0, kInputRows).center());
  click(screen, outputRow(skin, "Setup.ControlInputA", 1, kInputRows).center());
  click(screen, outputRow(skin, "Setup.ControlTypeA", kGenerationRow, kGenerationRows).center());
  click(screen, skin.at("Setup.TimecodeA"));
  park(screen);
  // The decoder's readings keep the page changing: a picture as it is.
  keep(screen.image(_main), "TimecodeA.png");

  EXPECT_TRUE(playsAt(*recorder, marker, 1.0, 1.25))
      << "the deck plays at the record's speed: " << _heard << " dB against " << _other << " dB";
  // Without the input pair the deck loses the record, and finds it again on the pair.
  click(screen, outputRow(skin, "Setup.ControlInputA", 0, kInputRows).center());
  park(screen);
  EXPECT_TRUE(silent(*recorder, marker)) << "without its input pair the deck stands";
  click(screen, outputRow(skin, "Setup.ControlInputA", 1, kInputRows).center());
  park(screen);
  EXPECT_TRUE(playsAt(*recorder, marker, 1.0, 1.25))
      << "on the pair again it follows: " << _heard << " dB against " << _other << " dB";
  key(screen, "Escape");
  const QRect remaining = skin.area("DeckA.Remaining");
  const QImage before = screen.image(_main).copy(remaining);
  EXPECT_TRUE(changes(screen, remaining, before)) << "its time runs";

  turntable.play(faster, true);
  EXPECT_TRUE(playsAt(*recorder, marker, 1.25, 1.0))
      << "and follows the faster record: " << _heard << " dB against " << _other << " dB";
}

}  // namespace
