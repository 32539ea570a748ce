// Third-party VST 2 plug-ins from Debian, hosted as the engine would host them.

#include "VstHostTestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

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
