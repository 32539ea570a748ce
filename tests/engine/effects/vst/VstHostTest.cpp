// Velk::VstHost with the real host program and the test plug-ins: the argument, the start-up
// handshake, audio in chunks, the control exchange and how a run ends.

#include "VstTestSupport.h"

#include "engine/effects/vst/VstHost.h"
#include "support/ScopedEnvironment.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using TestSupport::waitUntil;
using Velk::VstHost;
using namespace Velk::VstExchange;

namespace {

// A sine of amplitude 0.5 on the left, its negative times 0.6 on the right.
struct Block {
  explicit Block(int frames, long start = 0) : inLeft(frames), inRight(frames), outLeft(frames), outRight(frames) {
    for (int i = 0; i < frames; ++i) {
      inLeft[i] = 0.5 * std::sin(2.0 * M_PI * 440.0 * double(start + i) / 44100.0);
      inRight[i] = -0.6 * inLeft[i];
    }
  }
  void run(VstHost& host) {
    host.process(inLeft.data(), inRight.data(), outLeft.data(), outRight.data(), int(inLeft.size()));
  }
  // The largest |out - gain x in| over both channels.
  double error(double gain) const {
    double worst = 0.0;
    for (std::size_t i = 0; i < inLeft.size(); ++i) {
      worst = std::max(worst, std::fabs(outLeft[i] - gain * inLeft[i]));
      worst = std::max(worst, std::fabs(outRight[i] - gain * inRight[i]));
    }
    return worst;
  }
  std::vector<double> inLeft, inRight, outLeft, outRight;
};

// Runs blocks until the plug-in's audio has begun (its output is gain x input); false when it did not.
bool warmUp(VstHost& host, double gain, int frames = 512) {
  for (int tries = 0; tries < 2000; ++tries) {
    Block block(frames);
    block.run(host);
    if (block.error(gain) < 1e-6)
      return true;
    QThread::msleep(1);
  }
  return false;
}

// The host slot as the program sees it now.
HostSlot hostSlot(const QString& key) {
  HostSlot copy{};
  std::unique_ptr<Velk::VstIpcManager> peer(Velk::VstIpcManager::attach(key));
  if (peer) {
    if (const HostSlot* slot = peer->hostSlotForReading())
      copy = *slot;
    peer->releaseHostSlot();
  }
  return copy;
}

struct HostRun {
  HostRun() : host(VstTest::programFolder(), presets.path()) {
    QObject::connect(&host, &VstHost::started, [this] { ++started; });
    QObject::connect(&host, &VstHost::finished, [this] { ++finished; });
  }
  // Starts the plug-in on a deck and waits until it runs (or ended).
  bool start(const QString& path, int deck = 0) {
    host.setPluginPath(path);
    host.setDeck(deck);
    host.start();
    return waitUntil([&] { return host.state() == VstHost::Running || host.state() == VstHost::Stopped; }, 20000) &&
           host.state() == VstHost::Running;
  }
  bool stopped(int timeoutMs = 10000) {
    return waitUntil([&] { return host.state() == VstHost::Stopped; }, timeoutMs);
  }

  VstTest::ExchangeSweep sweep;
  QTemporaryDir presets;
  VstHost host;
  int started = 0;
  int finished = 0;
};

}  // namespace

TEST(VstHost, ThePluginPathCrossesTheArgumentWhateverItsSigns) {
  QTemporaryDir folder;
  QString deep = folder.path();
  while (deep.size() < 260)
    deep += QStringLiteral("/long-folder-name-%1").arg(deep.size());
  ASSERT_TRUE(QDir().mkpath(deep));
  QString longPath = deep + "/";
  while (longPath.size() < 297)
    longPath += "x";
  longPath += ".so";
  ASSERT_EQ(longPath.size(), 300);
  const QStringList paths = {
      folder.filePath("with spaces.so"),
      folder.filePath("a+b.so"),
      folder.filePath("a&b.so"),
      folder.filePath("a=b.so"),
      folder.filePath("100%.so"),
      folder.filePath(QString::fromUtf8("Ünï.so")),
      longPath,
  };
  for (const QString& path : paths) {
    SCOPED_TRACE(path.toStdString());
    ASSERT_TRUE(QFile::copy(VstTest::pluginPath("gain"), path));
    HostRun run;
    run.host.setPluginPath(path);
    run.host.setCheckOnly(true);
    run.host.setShouldLoadEffect(true);
    run.host.start();
    run.host.stop();
    ASSERT_TRUE(run.stopped(20000));
    EXPECT_EQ(run.host.exitReason(), VstHost::Quit);
    EXPECT_EQ(run.host.exitKind(), VstHost::CleanExit);
    EXPECT_EQ(run.host.errorString(), QString());
    const QUrlQuery query(QUrl::fromEncoded(run.host.argument().toLatin1(), QUrl::StrictMode));
    EXPECT_EQ(QString::fromUtf8(QByteArray::fromBase64(query.queryItemValue("path").toLatin1())), path);
    EXPECT_FALSE(query.hasQueryItem("deck"));
    EXPECT_FALSE(query.hasQueryItem("session_preset_path"));
    EXPECT_EQ(query.queryItemValue("uuid").size(), 12);
  }
}

TEST(VstHost, RunsTheGainPluginInChunksAndSendsOnlyTheLastKnobValue) {
  QTemporaryDir logFolder;
  const QString log = logFolder.filePath("gain.log");
  ScopedEnvironment script("VELK_TEST_PLUGIN", "log=" + log.toUtf8());
  HostRun run;
  ASSERT_TRUE(run.start(VstTest::pluginPath("gain"), 2));
  EXPECT_EQ(run.started, 1);
  const QUrlQuery query(QUrl::fromEncoded(run.host.argument().toLatin1(), QUrl::StrictMode));
  EXPECT_EQ(query.queryItemValue("deck"), "2");
  EXPECT_EQ(QUrl::fromPercentEncoding(query.queryItemValue("session_preset_path").toLatin1()),
            QDir(run.presets.path()).filePath("deck2(gain.so).fxp"));

  ASSERT_EQ(run.host.parameterCount(), 10);
  EXPECT_EQ(run.host.parameterName(0), "Gain");
  // 21 bytes cut to 20 in the middle of a two-byte character: the broken tail is dropped.
  EXPECT_EQ(run.host.parameterName(8), QString::fromUtf8("Lautst\xc3\xa4rke  \xc3\xbc\xc3\xbc\xc3\xbc"));
  EXPECT_EQ(run.host.parameterName(9), "TwentyBytesExactly!!");
  EXPECT_EQ(run.host.parameterName(10), QString());
  EXPECT_FLOAT_EQ(float(run.host.parameterValue(0)), 0.5f);
  EXPECT_FLOAT_EQ(float(run.host.parameterValue(3)), 0.3f);

  run.host.setEnabled(true);
  ASSERT_TRUE(warmUp(run.host, 0.5));
  const std::int32_t before = hostSlot(run.host.exchangeKey()).sequence;
  Block big(2500, 1000);
  big.run(run.host);
  EXPECT_LT(big.error(0.5), 1e-6);
  const HostSlot after = hostSlot(run.host.exchangeKey());
  EXPECT_EQ(after.sequence - before, 6);  // three chunks
  EXPECT_EQ(after.frameCount, 452);

  // Switched off, the audio passes untouched and no chunk is written.
  run.host.setEnabled(false);
  Block dry(2500);
  dry.run(run.host);
  EXPECT_EQ(dry.error(1.0), 0.0);
  EXPECT_EQ(hostSlot(run.host.exchangeKey()).sequence, after.sequence);

  run.host.setEnabled(true);
  run.host.setKnob(0, 0.2);
  run.host.setKnob(0, 0.8);
  run.host.exchangeState();
  // The program takes control fields in its audio cycle: blocks keep it going.
  EXPECT_TRUE(waitUntil([&] {
    Block(64).run(run.host);
    return VstTest::logLines(log).contains("set 0 0.8");
  }));
  EXPECT_FALSE(VstTest::logLines(log).contains("set 0 0.2"));
  EXPECT_TRUE(warmUp(run.host, 0.8));

  run.host.stop();
  ASSERT_TRUE(run.stopped());
  EXPECT_EQ(run.finished, 1);
  EXPECT_EQ(run.host.exitReason(), VstHost::Quit);
  EXPECT_EQ(run.host.errorString(), QString());
  EXPECT_TRUE(VstTest::exchangeNamesGo(run.host.exchangeKey()));
}

// A check that loads the effect only to see that it instantiates never starts it: the effect is
// still closed, or whatever it made stays behind in the host.
TEST(VstHost, ACheckThatLoadsTheEffectClosesIt) {
  QTemporaryDir logFolder;
  const QString log = logFolder.filePath("gain.log");
  ScopedEnvironment script("VELK_TEST_PLUGIN", "log=" + log.toUtf8());
  HostRun run;
  run.host.setPluginPath(VstTest::pluginPath("gain"));
  run.host.setCheckOnly(true);
  run.host.setShouldLoadEffect(true);
  run.host.start();
  run.host.stop();
  ASSERT_TRUE(run.stopped(20000));
  EXPECT_EQ(run.host.exitReason(), VstHost::Quit);
  const QStringList lines = VstTest::logLines(log);
  EXPECT_TRUE(lines.contains("dispatch 0 0 0")) << lines.join('|').toStdString();
  EXPECT_EQ(lines.filter("dispatch 1 ").size(), 1) << lines.join('|').toStdString();
}

TEST(VstHost, AnInstrumentIsRefusedWithTheProgramsExitCode) {
  HostRun run;
  int errors = 0;
  QObject::connect(&run.host, &VstHost::error, [&] { ++errors; });
  run.host.setPluginPath(VstTest::pluginPath("synth"));
  run.host.setCheckOnly(true);
  run.host.setShouldLoadEffect(true);
  run.host.start();
  ASSERT_TRUE(run.stopped(20000));
  EXPECT_EQ(run.host.exitKind(), VstHost::InstrumentRefused);
  EXPECT_EQ(run.host.exitReason(), VstHost::Failure);
  EXPECT_EQ(run.host.errorString(), "VST plugin exited with error:\n");
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(run.finished, 1);
}

TEST(VstHost, AProgramThatCannotStartEndsTheRunWithoutLeavingAnything) {
  QTemporaryDir empty;
  VstHost host(empty.path(), empty.path());
  int finished = 0;
  QObject::connect(&host, &VstHost::finished, [&] { ++finished; });
  host.setPluginPath(VstTest::pluginPath("gain"));
  host.setDeck(0);
  host.start();
  ASSERT_TRUE(waitUntil([&] { return host.state() == VstHost::Stopped; }));
  EXPECT_EQ(host.exitReason(), VstHost::StartFailed);
  EXPECT_EQ(host.errorString(), "VST PlugIn Failed to Start");
  EXPECT_EQ(finished, 1);
  // stop on a stopped host does nothing.
  host.stop();
  EXPECT_EQ(host.state(), VstHost::Stopped);
  EXPECT_TRUE(VstTest::exchangeNamesGo(host.exchangeKey()));
}
