// The effect slots of the Default skin worked with the mouse on the real program, heard by a JACK
// client of the test on the master. Deck A plays short bursts of a 1 kHz tone: an effect chosen
// from a slot's list, its mix and its own knob turned, filters them away, and the slot switched off
// lets them back.

#include <cmath>

#include <gtest/gtest.h>

#include "SkinRun.h"
#include "engine/sources/AudioFixtures.h"

namespace EffectRackTestLocal {

using namespace SkinRunSupport;

// Deck A's track: 0.1 s of a 1 kHz tone at -12 dBFS every second, digital silence between them.
constexpr double kBurstHz = 1000.0, kBurstEvery = 1.0, kBurstLength = 0.1, kBurstLevel = 0.25;
// Where the master counts as silent: far below the bursts, far above 16-bit silence (none).
constexpr double kQuietDb = -90.0;
// A list entry's height, and the list's distance above its selector, in the skin's own pixels.
constexpr double kRowHeight = 18.0, kListGap = 2.0;

bool writeBursts(const QString& bursts) {
  return Fixtures::write(juce::File(bursts.toStdString()), int(frames(120.0)), 2, kRate, 16, [](int, int frame) {
    const double inPeriod = std::fmod(frame / kRate, kBurstEvery);
    return inPeriod < kBurstLength ? float(kBurstLevel * std::sin(2.0 * M_PI * kBurstHz * frame / kRate)) : 0.0f;
  });
}

class EffectRackTest : public SkinRunTest {
protected:
  /// The longest silence of the master's left channel over the last `seconds`, in ms.
  static double quietMs(const JackTestClient& recorder, double seconds) {
    const long to = recorder.recordedFrames();
    const std::vector<float> left = recorder.recorded(0, to - frames(seconds), to);
    return TestSupport::longestStretchBelowMs(left, 0, long(left.size()), kQuietDb, kRate);
  }
  /// The bursts' level in the master's left channel over the last `seconds` (whole periods of the
  /// bursts): the mean power of short blocks in the band. One windowed measure over the whole span
  /// would weigh a burst in its middle fully and one at its edges hardly at all, so the level would
  /// wander by several dB with where the span happens to begin.
  static double burstsDb(const JackTestClient& recorder, double seconds) {
    constexpr double kBlockSeconds = 0.01;
    const long to = recorder.recordedFrames();
    const std::vector<float> left = recorder.recorded(0, to - frames(seconds), to);
    const std::vector<double> levels =
        TestSupport::bandPowerLevelsDb(left, 0, long(left.size()), kBurstHz, kRate, seconds, kBlockSeconds);
    return levels.empty() ? TestSupport::kSilenceDb : levels.front();
  }
  /// Waits, listening, until the measure of the last second holds.
  bool heardWithin(JackTestClient& recorder, const std::function<bool()>& holds, int ms = 30000) {
    return ShellTest::waitUntil(
        [&] {
          listen(recorder, 1.0);
          return holds();
        },
        ms);
  }
  /// Clicks the entry of the list a selector opens: the list lies above the selector, its entries
  /// from the first down to the last just above it.
  void chooseEntry(const XvfbServer& screen, const QRect& selector, double scale, int entry, int entries) {
    click(screen, selector.center());
    const double above = (entries - entry) * kRowHeight + kListGap - 1.0 - kRowHeight / 2;
    click(screen, QPoint(selector.center().x(), selector.top() - int(std::lround(above * scale))));
  }
};

TEST_F(EffectRackTest, AnEffectChosenFromItsSlotsListAndItsKnobTurnedFilterWhatTheMasterPlays) {
  ASSERT_TRUE(writeBursts(track("bursts.wav")));

  // The layout with the engine's racks.
  SkinLayout skin(QSize(1280, 800), engineRacks);
  ASSERT_TRUE(skin.loaded());
  // The skin's scale in the window: the scan button is 22 of its pixels high.
  const QRect scan = skin.area("VstScan");
  ASSERT_FALSE(scan.isEmpty()) << "the VST places have a scan button";
  const double scale = scan.height() / 22.0;
  for (const char* control :
       {"DeckA.FX1.Effect", "DeckA.FX1.Enable", "DeckA.FX1.Mix", "DeckA.FX1.ParamKnob", "DeckA.FX1.ParamButton",
        "VstA.Plugin", "VstA.Enable", "VstA.Mix", "VstA.Window", "Sampler1.Speed"})
    ASSERT_FALSE(skin.area(control).isEmpty()) << control;
  const QRect fxList = skin.area("DeckA.FX1.Effect"), fxEnable = skin.area("DeckA.FX1.Enable"),
              fxMix = skin.area("DeckA.FX1.Mix"), fxKnob = skin.area("DeckA.FX1.ParamKnob"),
              paramButton = skin.area("DeckA.FX1.ParamButton");
  ShellTest::SharedJackServer server;
  XvfbServer screen(1440, 900);
  ASSERT_NE(screen.x(), nullptr) << "Xvfb runs";
  ASSERT_NO_FATAL_FAILURE(startOn(screen));
  std::unique_ptr<JackTestClient> recorder = record(server);

  ASSERT_NO_FATAL_FAILURE(openAndPlayDeckA(screen, skin, *recorder, track("bursts.wav"), kBurstHz));
  listen(*recorder, 2.0);
  const double dryDb = burstsDb(*recorder, 2.0);
  const double dryQuietMs = quietMs(*recorder, 3.0);
  std::printf("dry: bursts at %.1f dB, silences of %.0f ms\n", dryDb, dryQuietMs);
  ASSERT_GT(dryQuietMs, 800.0) << "the silence between the bursts";

  // The Dual-Filter from deck A's first slot's list (entry 5 of the empty entry and 13 effects), its
  // mix turned to wet: with its knob in the middle it lets the bursts through; the knob turned up
  // makes it a high-pass at the top of the band, and the bursts are gone. Its button shows the
  // effect's label.
  const QImage noButtonLabel = screen.image(_main).copy(paramButton);
  chooseEntry(screen, fxList, scale, 5, 14);
  drag(screen, fxMix.center(), fxMix.center() - QPoint(0, 600), 20);
  park(screen);
  EXPECT_TRUE(changes(screen, paramButton, noButtonLabel)) << "the effect's button shows its label";
  listen(*recorder, 2.0);
  const double middleDb = burstsDb(*recorder, 2.0);
  EXPECT_NEAR(middleDb, dryDb, 3.0) << "the filter open in the knob's middle";
  drag(screen, fxKnob.center(), fxKnob.center() - QPoint(0, 600), 20);
  park(screen);
  EXPECT_TRUE(heardWithin(*recorder, [&] { return burstsDb(*recorder, 1.0) < dryDb - 30.0; }))
      << "the knob turned up filters the bursts away: " << burstsDb(*recorder, 1.0) << " dB against " << dryDb << " dB"
      << (keep(screen.image(_main), "EffectKnobFailed.png"), "");
  // The slot switched off: its switch shows it, and the bursts are back.
  const QImage switchedOn = screen.image(_main).copy(fxEnable);
  click(screen, fxEnable.center());
  park(screen);
  EXPECT_TRUE(changes(screen, fxEnable, switchedOn)) << "the slot's switch shows the click";
  EXPECT_TRUE(heardWithin(*recorder, [&] { return burstsDb(*recorder, 1.0) > dryDb - 3.0; }))
      << "the bursts are back with the slot off: " << burstsDb(*recorder, 1.0) << " dB against " << dryDb << " dB"
      << (keep(screen.image(_main), "EffectOffFailed.png"), "");

  // The new controls bound to states the engine has, and drew without a script error.
  EXPECT_TRUE(panelWarnings().isEmpty()) << panelWarnings().join('\n').toStdString();
}

}  // namespace EffectRackTestLocal
