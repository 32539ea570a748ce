// A sampler in the real program: `Velk -engine` with the real engine library on a JACK dummy
// server, driven through the panel side of the ReWire pipes. Sampler 1 loads a generated WAV of
// four clicks half a second apart and plays it; a JACK client of the test records the master pair
// and hears each click where the file has it.

#include <cmath>

#include <gtest/gtest.h>

#include "ProgramRun.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "engine/sources/AudioFixtures.h"
#include "support/JackTestClient.h"
#include "support/SignalAnalysis.h"

namespace {

using TestSupport::JackTestClient;

constexpr double kRate = 44100.0;
// The clicks of the sample: 32-frame pulses at these seconds of a 2-second file.
constexpr double kClickSeconds[] = {0.25, 0.75, 1.25, 1.75};
constexpr int kClickFrames = 32;
constexpr double kToleranceSeconds = 0.020;
constexpr double kSpacingSeconds = kClickSeconds[1] - kClickSeconds[0];  // evenly spaced
/// The shared server's period, in frames.
constexpr long kPeriod = 512;

const std::string kSampler = "/Engine/Samplers/Sampler1/";

class SamplerPlayTest : public ProgramRun {
protected:
  void SetUp() override {
    ProgramRun::SetUp();
    _clicks = QString::fromStdString(scratchFolder()) + "/clicks.wav";
    ASSERT_TRUE(Fixtures::write(juce::File(juce::String::fromUTF8(_clicks.toUtf8().constData())), int(2.0 * kRate), 2,
                                kRate, 16, [](int, int frame) {
                                  for (double at : kClickSeconds) {
                                    const int start = int(std::lround(at * kRate));
                                    if (frame >= start && frame < start + kClickFrames)
                                      return 0.8f;
                                  }
                                  return 0.0f;
                                }));
  }

  /// Presses Play and waits until the sampler has played the sample to its end.
  void playToTheEnd() {
    const auto playing = [](bool on) {
      return [on](const PanelFrame& frame) {
        return (frame.state.read<uint8_t>(TwoStateTranslator::StateOffset) != 0) == on;
      };
    };
    _panel->press(kSampler + "Play");
    ASSERT_TRUE(_panel->waitFor(kSampler + "PlayState", playing(true)))
        << logText("VelkEngine.log").right(6000).toStdString();
    ASSERT_TRUE(_panel->waitFor(kSampler + "PlayState", playing(false)))
        << logText("VelkEngine.log").right(4000).toStdString();
    ASSERT_TRUE(_panel->holds(kSampler + "PlayState", playing(false))) << "the sampler stays stopped at the end";
  }

  QString _clicks;
};

/// Whether the server reported a lost cycle between two times of the recording. A report reaches the
/// recorder some cycles after the cycle it lost, so a report up to 8 periods after `to` counts.
bool xrunBetween(const std::vector<long>& xrunFrames, double from, double to) {
  for (long at : xrunFrames)
    if (at >= long(from * kRate) && at <= long(to * kRate) + 8 * kPeriod)
      return true;
  return false;
}

TEST_F(SamplerPlayTest, ASamplerPlaysEachClickOfItsSampleOnTime) {
  ShellTest::SharedJackServer server;
  ASSERT_NO_FATAL_FAILURE(startEngine());
  JackTestClient recorder("recorder", 2, 0, 120.0);
  ASSERT_TRUE(recorder.valid());
  QStringList outputs = server.ports("JUCEJack:").filter(":out");
  outputs.sort();
  ASSERT_GE(outputs.size(), 2) << server.ports("JUCEJack:").join(", ").toStdString();
  ASSERT_TRUE(recorder.connectInputs({outputs[0].toStdString(), outputs[1].toStdString()}));

  recorder.countXruns();
  const size_t logAtStart = server.serverLog().size();
  _panel->setText(kSampler + "SampleName", _clicks);
  const auto named = [](const PanelFrame& frame) { return !frame.text().isEmpty(); };
  ASSERT_TRUE(_panel->waitFor(kSampler + "SampleName", named));
  ASSERT_TRUE(_panel->holds(kSampler + "SampleName", named)) << "the sample stays loaded";
  ASSERT_EQ(_panel->text(kSampler + "SampleName"), _clicks);
  ASSERT_NO_FATAL_FAILURE(playToTheEnd());
  ASSERT_TRUE(recorder.waitForFrames(long(0.2 * kRate)));

  const long frames = recorder.recordedFrames();
  ASSERT_FALSE(recorder.recordingFull());
  // A cycle the server lost reaches the recording as a lost or silent period, whoever was late: a
  // click may go with it, and the clicks after it come early. Velk's own overruns are judged apart;
  // every pair of clicks with no lost cycle between them is judged exactly.
  const std::vector<long> xrunFrames = recorder.xrunFrames();
  const std::string serverLog = server.serverLog().substr(logAtStart);
  const int velkOverruns = ShellTest::JackServer::overrunCycles(serverLog, "JUCEJack");
  std::printf("lost cycles while the sampler played: %d; Velk overran %d cycle(s)\n", recorder.xruns(), velkOverruns);
  EXPECT_LE(velkOverruns, 2) << serverLog;
  for (int channel = 0; channel < 2; ++channel) {
    SCOPED_TRACE(channel);
    const std::vector<double> clicks = TestSupport::onsets(recorder.recorded(channel, 0, frames), kRate, 0.5, 0.1);
    std::string heard;
    for (double at : clicks)
      heard += " " + std::to_string(at);
    ASSERT_FALSE(clicks.empty()) << logText("VelkEngine.log").right(4000).toStdString();
    const bool lostAny = xrunBetween(xrunFrames, clicks.front() - kSpacingSeconds, double(frames) / kRate);
    if (lostAny)
      EXPECT_GE(clicks.size() + size_t(recorder.xruns()), std::size(kClickSeconds)) << "clicks heard at (s):" << heard;
    else
      ASSERT_EQ(clicks.size(), std::size(kClickSeconds)) << "clicks heard at (s):" << heard << "\n"
                                                         << logText("VelkEngine.log").right(4000).toStdString();
    for (size_t k = 1; k < clicks.size(); ++k) {
      if (!xrunBetween(xrunFrames, clicks[k - 1], clicks[k])) {
        EXPECT_NEAR(clicks[k] - clicks[k - 1], kSpacingSeconds, kToleranceSeconds)
            << "click " << k << " of those heard at (s):" << heard;
      }
    }
  }
  _panel->press("/Engine/Quit");
  EXPECT_TRUE(_host->waitForFinished(60000));
}

}  // namespace
