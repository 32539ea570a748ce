// Vinyl control in the real program: `Velk -engine` with the real engine library on a private JACK
// dummy server, a turntable of the test (a JACK client playing generated timecode into Velk's first
// input pair in place of the sound card) and the fake panel setting and reading states. Deck 1
// follows the record: its calibration display reads the record's speed and frame, its elapsed time
// the record's time less the lead-in at the record's pace (the deck's times follow its speed), and it
// stops when the signal does.
//
// Audio time is the turntable's own: how many frames of the record it has played. Readings lag the
// audio a little (the engine reports on its ticks, the panel reads when asked), so each check polls
// until a reading agrees, with a generous time-out.

#include <QProcess>
#include <cmath>
#include <cstddef>
#include <optional>

#include <gtest/gtest.h>

#include "ProgramRun.h"
#include "TimecodeGenerator.h"
#include "common/state/translators/TimeTranslator.h"
#include "engine/sources/AudioFixtures.h"
#include "support/DominantFrequency.h"
#include "support/JackServer.h"
#include "support/JackTestClient.h"
#include "support/SignalAnalysis.h"
#include "support/WaitUntil.h"

namespace {

using TestSupport::JackTestClient;

constexpr double kRate = 44100.0;
constexpr int kGeneration = 4;  // "Velk Vinyl"
constexpr double kFrameSamples = 512.0;
// At lead-in 0 the deck's zero lies 155 timecode frames into the record's code.
constexpr double kLeadInFrames = 155.0;
constexpr double kLeadInSeconds = kLeadInFrames * kFrameSamples / kRate;

// Each reading asks the engine and waits for its answer, which a busy machine may take seconds for.
constexpr int kPatienceMs = 60000;

const std::string kDeck = "/Engine/Deck1/Deck/";
const std::string kCalibration = "/Engine/Preferences/CalibrationControl1/";

/// A stretch of the record as the turntable plays it: from a record second, at a steady speed.
struct Spin {
  Spin(double fromSecond, double speedValue, double seconds) : start(fromSecond), speed(speedValue) {
    const auto frames = static_cast<std::size_t>(seconds * kRate);
    JackTestClient::Channels pair(2, std::vector<float>(frames));
    TimecodeGenerator(kGeneration).render(pair[0].data(), pair[1].data(), int(frames), start * kRate, speed, kRate);
    channels = std::move(pair);
  }
  /// The record's time in seconds once the turntable has played `played` frames of this spin.
  double recordSeconds(long played) const { return start + speed * double(played) / kRate; }

  double start, speed;
  JackTestClient::Channels channels;
};

class VinylControlTest : public ProgramRun {
protected:
  /// A number the engine shows as text (the calibration display); NaN without one.
  double number(const std::string& path) {
    bool ok = false;
    const double value = _panel->text(path).toDouble(&ok);
    return ok ? value : std::nan("");
  }
  /// Deck 1's elapsed time in seconds; nothing while the display shows no time.
  std::optional<double> elapsed() {
    const std::optional<PanelFrame> frame = _panel->state(kDeck + "ElapsedTime");
    if (!frame || !TimeTranslator::isValidState(frame->state) ||
        !frame->state.read<uint8_t>(offsetof(TimeRecord, valid)))
      return std::nullopt;
    auto field = [&](int i) { return double(frame->state.read<uint8_t>(offsetof(TimeRecord, fields) + i)); };
    return field(0) * 3600.0 + field(1) * 60.0 + field(2) + field(3) / 100.0;
  }

  /// Waits until the calibration display reads the spin's speed and the frame under the needle,
  /// and deck 1's elapsed time is the record's time less the lead-in, divided by the speed (the
  /// deck's speed report makes the times follow it); then checks that while the turntable plays 4 s
  /// the elapsed time gains 4 s.
  void expectFollowing(JackTestClient& turntable, const Spin& spin, JackTestClient& master) {
    SCOPED_TRACE("speed " + std::to_string(spin.speed));
    ASSERT_TRUE(master.clearRecording());  // its room lasts for one stretch of the record
    double velocity = 0.0;
    EXPECT_TRUE(TestSupport::waitFor(
        [&] { return std::fabs((velocity = number(kCalibration + "Velocity")) - spin.speed) <= 0.01; }, kPatienceMs))
        << "velocity " << velocity;

    double position = 0.0, expected = 0.0;
    EXPECT_TRUE(TestSupport::waitFor(
        [&] {
          position = number(kCalibration + "Position");
          expected = spin.recordSeconds(turntable.playedFrames()) * kRate / kFrameSamples - kLeadInFrames;
          return std::fabs(position - expected) <= 10.0;
        },
        kPatienceMs))
        << "position " << position << ", the needle at frame " << expected + kLeadInFrames;

    // The elapsed time against the record, and a reading to measure the gain from.
    double seconds = 0.0, record = 0.0;
    long played = 0;
    auto onRecord = [&] {
      const std::optional<double> time = elapsed();
      played = turntable.playedFrames();
      record = (spin.recordSeconds(played) - kLeadInSeconds) / spin.speed;
      seconds = time.value_or(-1.0);
      return time && std::fabs(seconds - record) <= 0.1;
    };
    ASSERT_TRUE(TestSupport::waitFor(onRecord, kPatienceMs))
        << "elapsed " << seconds << " s, record " << record << " s";
    const double firstSeconds = seconds;
    const long firstPlayed = played;
    ASSERT_TRUE(
        TestSupport::waitFor([&] { return turntable.playedFrames() >= firstPlayed + long(4.0 * kRate); }, kPatienceMs));
    double gain = 0.0, due = 0.0;
    EXPECT_TRUE(TestSupport::waitFor(
        [&] {
          const std::optional<double> time = elapsed();
          due = double(turntable.playedFrames() - firstPlayed) / kRate;
          gain = time.value_or(firstSeconds) - firstSeconds;
          return std::fabs(gain - due) <= 0.1;
        },
        kPatienceMs))
        << "gained " << gain << " s while the turntable played " << due << " s";

    // What the DJ hears follows the record's speed: the track's 440 Hz tone turns up at 440 Hz
    // times the speed in the last second of master output.
    const long end = master.recordedFrames();
    const std::vector<float> heard = master.recorded(0, end - long(kRate), end);
    ASSERT_EQ(heard.size(), std::size_t(kRate));
    EXPECT_NEAR(TestSupport::dominantFrequency(heard, 0, int(heard.size())), 440.0 * spin.speed, 1.0);
  }
};

TEST_F(VinylControlTest, DeckOneFollowsTheRecordOnControlInputOneAndStopsWithTheSignal) {
  TestSupport::JackServer server(2, 2, 512);
  const QString track = QString::fromStdString(scratchFolder()) + "/track.wav";
  ASSERT_TRUE(Fixtures::write(juce::File(track.toStdString()), int(120 * kRate), 2, kRate, 16,
                              [](int, int frame) { return 0.1f * Fixtures::sine(frame); }));
  // The turntable's records, rendered before anything runs.
  const Spin normal(20.0, 1.0, 40.0), slower(60.0, 0.9, 40.0);

  startEngine();
  _panel->setText(kDeck + "TrackName", track);
  const auto loaded = [&] { return _panel->text(kDeck + "TrackName") == track; };
  ASSERT_TRUE(TestSupport::waitFor(loaded, kPatienceMs)) << _panel->text(kDeck + "TrackName").toStdString() << "\n"
                                                         << logText("VelkEngine.log").right(4000).toStdString();
  const auto ready = [&] { return _panel->timeValid(kDeck + "ElapsedTime"); };
  ASSERT_TRUE(TestSupport::waitFor(ready, kPatienceMs)) << "the track is ready\n"
                                                        << logText("VelkEngine.log").right(4000).toStdString();
  ASSERT_TRUE(TestSupport::holds([&] { return loaded() && ready(); })) << "the track stays loaded and ready";

  _panel->choose(kDeck + "TimecodeChannel", 0);
  const auto onFirstInput = [&] { return _panel->choice(kDeck + "TimecodeChannel") == "Control Input 1"; };
  EXPECT_TRUE(TestSupport::waitFor(onFirstInput, kPatienceMs));
  EXPECT_TRUE(TestSupport::holds(onFirstInput)) << "the timecode channel stays";
  _panel->choose(kCalibration + "ControlType", 3);
  const auto velkVinyl = [&] { return _panel->choice(kCalibration + "ControlType") == "Velk Vinyl"; };
  EXPECT_TRUE(TestSupport::waitFor(velkVinyl, kPatienceMs));
  EXPECT_TRUE(TestSupport::holds(velkVinyl)) << "the control type stays";
  _panel->setOn(kDeck + "ExternalControl", true);
  const auto external = [&] { return _panel->isOn(kDeck + "ExternalControl"); };
  ASSERT_TRUE(TestSupport::waitFor(external, kPatienceMs));
  ASSERT_TRUE(TestSupport::holds(external))
      << "external control stays on: the first input pair carries the control signal";

  // The turntable takes the dummy sound card's place on Velk's first input pair.
  JackTestClient turntable("velk-test-turntable", 0, 2, 0.0);
  ASSERT_TRUE(turntable.valid());
  ASSERT_TRUE(turntable.connectOutputs({"JUCEJack:in_1", "JUCEJack:in_2"}))
      << server.ports("JUCEJack:").join(", ").toStdString();

  JackTestClient master("velk-test-master", 1, 0, 240.0);
  ASSERT_TRUE(master.valid());
  ASSERT_TRUE(master.connectInputs({"JUCEJack:out_1"}));

  turntable.play(normal.channels, false);
  expectFollowing(turntable, normal, master);

  // Another stretch of the record, turning slower.
  turntable.play(slower.channels, false);
  expectFollowing(turntable, slower, master);

  // The signal ends: the deck stands still (two readings a second of audio apart agree) and falls
  // silent rather than holding its last sample; 3 s of audio leave room for the decoder to lose the
  // signal and for the deck's fade.
  ASSERT_TRUE(master.clearRecording());
  turntable.stop();
  const long stopped = master.recordedFrames();
  std::optional<double> before, after;
  EXPECT_TRUE(TestSupport::waitFor(
      [&] {
        before = elapsed();
        server.waitForCycles(int(kRate / 512) + 1);
        after = elapsed();
        return before && after && *before == *after;
      },
      kPatienceMs))
      << "elapsed " << before.value_or(-1.0) << " s, a second later " << after.value_or(-1.0) << " s";
  ASSERT_TRUE(master.waitForFrames(stopped + long(3.5 * kRate) - master.recordedFrames()));
  const std::vector<float> quiet = master.recorded(0, stopped + long(3.0 * kRate), stopped + long(3.5 * kRate));
  EXPECT_LT(TestSupport::rmsDb(quiet, 0, long(quiet.size())), -60.0) << "the master 3 s after the signal ended";
  EXPECT_EQ(_host->state(), QProcess::Running);
  EXPECT_FALSE(logText("VelkEngine.log").contains("Assertion failed(")) << logText("VelkEngine.log").toStdString();
}

}  // namespace
