// Third-party VST 2 plug-ins from Debian, hosted as the engine would host them: two of them in
// depth, and every one installed through the engine's check and a few blocks.

#include "VstHostTestSupport.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <iostream>
#include <memory>

using Velk::VstExchange::HostSlot;
using VstHostTest::HostProcess;

namespace {

struct RealPlugin {
  const char* path;
  int parameter;  // a continuous parameter to change and find again after a restart
};

const RealPlugin kPlugins[] = {
    {"/usr/lib/lxvst/DragonflyRoomReverb-vst.so", 1},
    {"/usr/lib/vst/lsp-plugins/compressor-stereo.so", 1},
};

class RealPlugins : public ::testing::TestWithParam<RealPlugin> {
protected:
  void SetUp() override {
    if (!QFileInfo::exists(GetParam().path))
      GTEST_SKIP() << GetParam().path << " is not installed (scripts/setup.sh installs it)";
  }
};

double queryValue(FakeVstEngine& engine, int index) {
  double value = -1.0;
  engine.queryName(index, nullptr, &value);
  return value;
}

}  // namespace

TEST_P(RealPlugins, PassTheCheckWithAndWithoutAnEffect) {
  for (bool shouldLoadEffect : {false, true}) {
    FakeVstEngine engine;
    FakeVstEngine::Arguments arguments;
    arguments.path = GetParam().path;
    arguments.checkOnly = true;
    arguments.shouldLoadEffect = shouldLoadEffect;
    HostProcess host(engine.argument(arguments));
    EXPECT_EQ(host.waitForExit(30000), 0) << shouldLoadEffect << host.standardError().toStdString();
  }
}

TEST_P(RealPlugins, ProcessASineAndRestoreTheirSessionPreset) {
  QTemporaryDir folder;
  FakeVstEngine::Arguments arguments;
  arguments.path = GetParam().path;
  arguments.deck = 3;
  arguments.presetFolder = folder.path();
  const int parameter = GetParam().parameter;
  double changed = 0.0;
  {
    FakeVstEngine engine;
    HostProcess host(engine.argument(arguments));
    ASSERT_TRUE(engine.waitFor([](const FakeVstEngine::PluginSlot& slot) { return slot.ready != 0; }, 30000));
    ASSERT_GT(engine.pluginSlot()->parameterCount, parameter);
    const double original = queryValue(engine, parameter);
    const double wanted = original < 0.5 ? 0.8125 : 0.1875;
    engine.control([&](HostSlot& slot) {
      slot.changeCounter += 1;
      slot.knobs[0] = {parameter, wanted};
    });
    // The main thread applies the batch on its next tick.
    ASSERT_TRUE(engine.waitFor(
        [&](const FakeVstEngine::PluginSlot&) { return std::fabs(queryValue(engine, parameter) - original) > 0.05; },
        10000));
    changed = queryValue(engine, parameter);

    ASSERT_TRUE(engine.handshake(nullptr, nullptr, 30000));
    VstHostTest::Sine sine;
    float in[512], left[512], right[512];
    bool finite = true;
    double largestChange = 0.0;
    for (int block = 0; block < 200; ++block) {
      sine.fill(in, 512);
      ASSERT_TRUE(engine.processBlock(in, in, 512, 44100.0, left, right, 5000)) << block;
      for (int i = 0; i < 512; ++i) {
        finite = finite && std::isfinite(left[i]) && std::isfinite(right[i]);
        largestChange =
            std::max({largestChange, std::fabs(double(left[i]) - in[i]), std::fabs(double(right[i]) - in[i])});
      }
    }
    EXPECT_TRUE(finite);
    EXPECT_GT(largestChange, 0.01);
    EXPECT_TRUE(engine.stop(5000));
    EXPECT_EQ(host.waitForExit(30000), 0);
  }
  const QString preset = FakeVstEngine::sessionPresetPath(folder.path(), 3, arguments.path);
  QFile file(preset);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  ASSERT_GE(bytes.size(), 60);
  EXPECT_EQ(bytes.mid(8, 4), "FPCh");

  FakeVstEngine engine;
  HostProcess host(engine.argument(arguments));
  ASSERT_TRUE(engine.handshake(nullptr, nullptr, 30000));
  // Looked at once audio runs, through a tracked parameter: a new set reports the parameter's own
  // value.
  float silence[256] = {};
  for (int block = 0; block < 10; ++block)
    ASSERT_TRUE(engine.processBlock(silence, silence, 256, 44100.0, nullptr, nullptr, 5000));
  const int trackedSets = engine.pluginSlot()->trackedSetAck;
  engine.control([&](HostSlot& slot) {
    slot.tracked[0] = parameter;
    slot.trackedSetCounter = trackedSets + 1;
  });
  ASSERT_TRUE(engine.processBlock(silence, silence, 256, 44100.0, nullptr, nullptr, 5000));
  const auto slot = engine.pluginSlot();
  ASSERT_EQ(slot->trackedSetAck, trackedSets + 1);
  EXPECT_EQ(slot->tracked[0].index, parameter);
  EXPECT_NEAR(slot->tracked[0].value, changed, 1e-4);
  EXPECT_TRUE(engine.stop(5000));
  EXPECT_EQ(host.waitForExit(30000), 0);
}

INSTANTIATE_TEST_SUITE_P(Debian, RealPlugins, ::testing::ValuesIn(kPlugins),
                         [](const ::testing::TestParamInfo<RealPlugin>& info) {
                           return info.index == 0 ? std::string("DragonflyRoom") : std::string("LspCompressor");
                         });

namespace {

// Where Debian and local installs put VST 2 libraries for Linux.
QStringList installedPlugins() {
  QStringList found;
  for (const char* folder : {"/usr/lib/lxvst", "/usr/lib/vst", "/usr/local/lib/lxvst", "/usr/local/lib/vst"}) {
    QDirIterator it(QString::fromLatin1(folder), {QStringLiteral("*.so")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
      found << it.next();
  }
  found.sort();
  return found;
}

struct InstalledRun {
  // How far it got: the check, the start (up to the handshake's end), the blocks.
  enum Stage { kCheck, kStart, kBlocks } stage = kCheck;
  QString problem;  // empty when it did all that was asked
};

QString endOf(VstHostTest::HostProcess& host, const QString& what) {
  const int code = host.waitForExit(2000);
  return (code == -2000 ? QStringLiteral("crashed ") : QStringLiteral("did not answer ")) + what;
}

// The engine's check of a library (with its effect made), then, when it passes, a session of a few
// blocks of a sine, each step with its own time-out.
InstalledRun runInstalled(const QString& path) {
  InstalledRun run;
  FakeVstEngine::Arguments arguments;
  arguments.path = path;
  arguments.checkOnly = true;
  arguments.shouldLoadEffect = true;
  {
    FakeVstEngine engine;
    HostProcess check(engine.argument(arguments));
    const int code = check.waitForExit(30000);
    if (code != 0) {
      run.problem = code == -2000 ? QStringLiteral("crashed") : QStringLiteral("ended with %1").arg(code);
      return run;
    }
  }
  run.stage = InstalledRun::kStart;
  QTemporaryDir folder;
  arguments.checkOnly = false;
  arguments.deck = 0;
  arguments.presetFolder = folder.path();
  FakeVstEngine engine;
  HostProcess host(engine.argument(arguments));
  if (!engine.handshake(nullptr, nullptr, 30000)) {
    run.problem = endOf(host, QStringLiteral("the handshake"));
    return run;
  }
  run.stage = InstalledRun::kBlocks;
  VstHostTest::Sine sine;
  float in[512], left[512], right[512];
  for (int block = 0; block < 8; ++block) {
    sine.fill(in, 512);
    if (!engine.processBlock(in, in, 512, 44100.0, left, right, 10000)) {
      run.problem = endOf(host, QStringLiteral("block %1").arg(block));
      return run;
    }
  }
  if (!engine.stop(10000))
    run.problem = endOf(host, QStringLiteral("the stop"));
  else if (const int code = host.waitForExit(30000); code != 0)
    run.problem = QStringLiteral("ended with %1 after its blocks").arg(code);
  return run;
}

}  // namespace

// A library that fails the check is listed and left alone, as the engine leaves it; so is one that
// fails to start, which makes its effect as the check does (some libraries crash in the check now and
// then under load). One that has started must run its blocks. Four hosts run at once.
TEST(InstalledPlugins, EveryOneThatPassesTheCheckRunsBlocks) {
  const QStringList paths = installedPlugins();
  if (paths.isEmpty())
    GTEST_SKIP() << "no VST 2 library installed (scripts/setup.sh installs some)";
  std::vector<InstalledRun> runs(std::size_t(paths.size()));
  std::atomic<int> next{0};
  std::vector<std::unique_ptr<QThread>> workers;
  for (int i = 0; i < 4; ++i) {
    workers.emplace_back(QThread::create([&] {
      for (int at = next++; at < paths.size(); at = next++)
        runs[std::size_t(at)] = runInstalled(paths.at(at));
    }));
    workers.back()->start();
  }
  for (auto& worker : workers)
    worker->wait();

  QStringList failed[3];
  for (int i = 0; i < paths.size(); ++i) {
    const InstalledRun& run = runs[std::size_t(i)];
    if (!run.problem.isEmpty())
      failed[run.stage] << paths.at(i) + ": " + run.problem;
  }
  std::cout << paths.size() << " libraries; " << failed[InstalledRun::kCheck].size() << " failed the check:\n"
            << failed[InstalledRun::kCheck].join('\n').toStdString() << "\n"
            << failed[InstalledRun::kStart].size() << " passed it but failed to start:\n"
            << failed[InstalledRun::kStart].join('\n').toStdString() << std::endl;
  EXPECT_TRUE(failed[InstalledRun::kBlocks].isEmpty())
      << failed[InstalledRun::kBlocks].size() << " started, then failed:\n"
      << failed[InstalledRun::kBlocks].join('\n').toStdString();
}
