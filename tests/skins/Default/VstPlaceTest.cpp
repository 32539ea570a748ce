// Deck A's VST place worked with the mouse on the real program: the Scan button finds a reverb
// from Debian in the one plug-in folder the program is given, the place's list offers it, and the
// plug-in chosen there, switched on and turned wet fills the silences between deck A's bursts on
// the master with its tail; its window shows and hides by the place's Window button, and the
// place's switch turned off gives the dry bursts back.

#include <QDir>
#include <QFile>
#include <cmath>
#include <cstdio>

#include <gtest/gtest.h>

#include "engine/effects/vst/ScanFixtures.h"
#include "engine/sources/AudioFixtures.h"
#include "support/ScopedEnvironment.h"

// Last: it brings Xlib, whose macros would clash with names in the headers above.
#include "SkinRun.h"

namespace VstPlaceTestLocal {

using namespace SkinRunSupport;

// Deck A's track: 0.1 s of a 1 kHz tone at -12 dBFS every second, digital silence between them.
constexpr double kBurstHz = 1000.0, kBurstEvery = 1.0, kBurstLength = 0.1, kBurstLevel = 0.25;
// Where the master counts as silent: far below the bursts, far above 16-bit silence (none).
constexpr double kQuietDb = -90.0;
// The room's tail lasts longer than the 0.9 s between two bursts: through it nothing on the master
// is that quiet for more than a moment.
constexpr double kDryQuietMs = 800.0, kWetQuietMs = 300.0;
// The place's list: its rows' height and its distance above the selector, in the skin's pixels
// (DropChoice.qml), the scan button's height giving the skin's scale.
constexpr double kRowHeight = 18.0, kListGap = 2.0, kScanHeight = 22.0;
const char* const kRoomWindow = "Deck 1 - DragonflyRoomReverb-vst";

class VstPlaceTest : public SkinRunTest {
protected:
  static bool writeBursts(const QString& path) {
    return Fixtures::write(juce::File(path.toStdString()), int(frames(120.0)), 2, kRate, 16, [](int, int frame) {
      const double inPeriod = std::fmod(frame / kRate, kBurstEvery);
      return inPeriod < kBurstLength ? float(kBurstLevel * std::sin(2.0 * M_PI * kBurstHz * frame / kRate)) : 0.0f;
    });
  }
  /// The longest stretch of the master's left channel below kQuietDb over the last `seconds`, in ms.
  static double quietMs(const JackTestClient& recorder, double seconds) {
    const long to = recorder.recordedFrames();
    const std::vector<float> left = recorder.recorded(0, to - frames(seconds), to);
    return TestSupport::longestStretchBelowMs(left, 0, long(left.size()), kQuietDb, kRate);
  }
  /// Waits, listening a second at a time, until the longest quiet of the last three seconds holds.
  bool quietWithin(JackTestClient& recorder, const std::function<bool(double)>& holds) {
    return ShellTest::waitUntil(
        [&] {
          listen(recorder, 1.0);
          return holds(quietMs(recorder, 3.0));
        },
        30000);
  }
};

TEST_F(VstPlaceTest, AReverbFromDebianChosenInDeckAsPlaceIsHeardUntilItsSwitchIsOff) {
  ASSERT_TRUE(QFileInfo::exists(VstScanTest::kRoom)) << "scripts/setup.sh installs the Dragonfly reverbs";
  ASSERT_TRUE(writeBursts(track("bursts.wav")));
  // The one folder the program scans holds a link to the reverb.
  const QString plugins = QString::fromStdString(scratchFolder()) + "/plugins";
  ASSERT_TRUE(QDir().mkpath(plugins));
  ASSERT_TRUE(QFile::link(VstScanTest::kRoom, plugins + "/DragonflyRoomReverb-vst.so"));
  const ScopedEnvironment vstPath("VST_PATH", plugins.toUtf8());
  const ScopedEnvironment lxvstPath("LXVST_PATH", QByteArray());

  SkinLayout skin(QSize(1280, 800), engineRacks);
  ASSERT_TRUE(skin.loaded());
  const QRect scan = skin.area("VstScan"), plugin = skin.area("VstA.Plugin"), enable = skin.area("VstA.Enable"),
              mix = skin.area("VstA.Mix"), window = skin.area("VstA.Window");
  for (const QRect& control : {scan, plugin, enable, mix, window})
    ASSERT_FALSE(control.isEmpty()) << "the VST row has its scan button and deck A's place";
  const double scale = scan.height() / kScanHeight;
  // The list of the empty entry and the reverb lies above the selector; the reverb is its last row.
  const QRect list(plugin.left(), plugin.top() - int(std::lround((2 * kRowHeight + kListGap) * scale)), plugin.width(),
                   int(std::lround(2 * kRowHeight * scale)));
  const QPoint room(plugin.center().x(), plugin.top() - int(std::lround((kListGap + kRowHeight / 2) * scale)));

  ShellTest::SharedJackServer server;
  XvfbServer screen(1440, 900);
  ASSERT_NE(screen.x(), nullptr) << "Xvfb runs";
  ASSERT_NO_FATAL_FAILURE(startOn(screen));
  std::unique_ptr<JackTestClient> recorder = record(server);
  ASSERT_NO_FATAL_FAILURE(openAndPlayDeckA(screen, skin, *recorder, track("bursts.wav"), kBurstHz));
  ASSERT_TRUE(quietWithin(*recorder, [](double ms) { return ms > kDryQuietMs; }))
      << "the silences between the dry bursts: " << quietMs(*recorder, 3.0) << " ms";

  const double dryMs = quietMs(*recorder, 3.0);

  // Before a scan the place offers nothing: a click on it opens no list. Scan VST fills it.
  const QImage noList = screen.image(_main).copy(list);
  click(screen, plugin.center());
  park(screen);
  QTest::qWait(500);
  EXPECT_EQ(screen.image(_main).copy(list), noList) << "no list before the scan";
  click(screen, scan.center());
  ASSERT_TRUE(ShellTest::waitUntil(
      [&] {
        click(screen, plugin.center());
        park(screen);
        QTest::qWait(500);
        return screen.image(_main).copy(list) != noList;
      },
      120000))
      << "the scan gives the place its list" << (keep(screen.image(_main), "VstPlaceNoList.png"), "");

  // The reverb chosen: its own window shows, and the place's Window button hides it.
  click(screen, room);
  Window roomWindow = 0;
  ASSERT_TRUE(ShellTest::waitUntil([&] { return (roomWindow = screen.window(kRoomWindow)) != 0; }, 60000))
      << "the plug-in's window shows" << (keep(screen.image(_main), "VstPlaceChosen.png"), "");
  screen.xdotool({"windowraise", QString::number(_main)});
  click(screen, window.center());
  EXPECT_TRUE(ShellTest::waitUntil([&] { return screen.window(kRoomWindow) == 0; }, 30000))
      << "the Window button hides it";

  // Switched on and turned fully wet, its tail fills the silences.
  screen.xdotool({"windowraise", QString::number(_main)});
  click(screen, enable.center());
  drag(screen, mix.center(), mix.center() - QPoint(0, 600), 20);
  park(screen);
  EXPECT_TRUE(quietWithin(*recorder, [](double ms) { return ms < kWetQuietMs; }))
      << "the reverb's tail between the bursts: the longest quiet is " << quietMs(*recorder, 3.0) << " ms"
      << (keep(screen.image(_main), "VstPlaceWet.png"), "");
  EXPECT_GT(markerDb(*recorder, kBurstHz, 2.0), -45.0) << "the bursts go on through the plug-in";
  const double wetMs = quietMs(*recorder, 3.0);

  // Switched off: the dry bursts and their silences are back.
  click(screen, enable.center());
  park(screen);
  EXPECT_TRUE(quietWithin(*recorder, [](double ms) { return ms > kDryQuietMs; }))
      << "the silences are back with the place off: " << quietMs(*recorder, 3.0) << " ms";
  std::printf("longest quiet on the master: %.0f ms dry, %.0f ms through the reverb, %.0f ms with it off\n", dryMs,
              wetMs, quietMs(*recorder, 3.0));
  EXPECT_TRUE(panelWarnings().isEmpty()) << panelWarnings().join('\n').toStdString();
}

}  // namespace VstPlaceTestLocal
