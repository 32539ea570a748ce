// Third-party VST 2 plug-ins from Debian, hosted as the engine would host them: two of them in
// depth, and every one installed through the engine's check and a few blocks.

#include "VstHostTestSupport.h"

#include "common/vstexchange/VstHostArgument.h"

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

}  // namespace

TEST_P(RealPlugins, PassTheCheckWithAndWithoutAnEffect) {
  for (bool shouldLoadEffect : {false, true}) {
    VstHostTest::EngineHost engine;
    EXPECT_TRUE(engine.check(GetParam().path, shouldLoadEffect))
        << shouldLoadEffect << " " << engine.host().errorString().toStdString();
  }
}

TEST_P(RealPlugins, ProcessASineAndRestoreTheirSessionPreset) {
  QTemporaryDir folder;
  const int parameter = GetParam().parameter;
  double changed = 0.0;
  {
    VstHostTest::EngineHost engine(folder.path());
    ASSERT_TRUE(engine.start(GetParam().path, 3)) << engine.host().errorString().toStdString();
    Velk::VstHost& host = engine.host();
    ASSERT_GT(host.parameterCount(), parameter);
    const double original = host.parameterValue(parameter);
    const double wanted = original < 0.5 ? 0.8125 : 0.1875;
    host.setKnob(parameter, wanted);
    // A new tracked list makes the program report the parameter's own value.
    ASSERT_TRUE(VstHostTest::waitUntil(
        [&] {
          host.setTrackedParameters({parameter});
          host.exchangeState();
          VstHostTest::runSine(host, 1, 256, 1.0);
          return std::fabs(host.parameterValue(parameter) - original) > 0.05;
        },
        10000));
    changed = host.parameterValue(parameter);

    const VstHostTest::SineRun run = VstHostTest::runSine(host, 200, 512, 1.0);
    EXPECT_TRUE(run.finite);
    EXPECT_GT(run.largestChange, 0.01);
    EXPECT_TRUE(engine.stop());
  }
  const QString preset = Velk::VstExchange::sessionPresetPath(folder.path(), 3, GetParam().path);
  QFile file(preset);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  ASSERT_GE(bytes.size(), 60);
  EXPECT_EQ(bytes.mid(8, 4), "FPCh");

  // The next run starts with the changed value.
  VstHostTest::EngineHost engine(folder.path());
  ASSERT_TRUE(engine.start(GetParam().path, 3));
  EXPECT_NEAR(engine.host().parameterValue(parameter), changed, 1e-4);
  EXPECT_TRUE(engine.stop());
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

// The engine's check of a library (with its effect made), then, when it passes, a session of a few
// blocks of a sine, each step with its own time-out.
InstalledRun runInstalled(const QString& path) {
  InstalledRun run;
  {
    VstHostTest::EngineHost check;
    if (!check.check(path, true)) {
      run.problem = check.host().errorString();
      return run;
    }
  }
  run.stage = InstalledRun::kStart;
  QTemporaryDir folder;
  VstHostTest::EngineHost engine(folder.path());
  if (!engine.start(path, 0)) {
    run.problem = QStringLiteral("did not start: ") + engine.host().errorString();
    return run;
  }
  run.stage = InstalledRun::kBlocks;
  VstHostTest::runSine(engine.host(), 8, 512, 1.0);
  // A block the program did not answer fails the host.
  engine.host().exchangeState();
  QCoreApplication::processEvents();
  if (!engine.host().errorString().isEmpty())
    run.problem = QStringLiteral("blocks: ") + engine.host().errorString();
  else if (!engine.stop())
    run.problem = QStringLiteral("the stop: ") + engine.host().errorString();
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
