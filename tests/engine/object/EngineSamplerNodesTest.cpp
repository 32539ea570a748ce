// The sampler nodes as the program's factory makes them during the engine's start-up, and the
// automatic sample set the quit saves through them.
#include <gtest/gtest.h>

#include "EngineTestHarness.h"
#include "common/state/translators/ChildListTranslator.h"
#include "engine/device/VelkComponentFactory.h"

namespace EngineTest {
namespace {

/// The recording parts, with the program's own sampler nodes.
class ProgramSamplerFactory : public RecordingComponentFactory {
public:
  using RecordingComponentFactory::RecordingComponentFactory;
  void createSamplerRack(VelkEngine* engine, EngineListener* listener, StateMap* stateMap, int numSamplers) override {
    RecordingComponentFactory::createSamplerRack(engine, listener, stateMap, numSamplers);
    VelkComponentFactory().createSamplerRack(engine, listener, stateMap, numSamplers);
  }
};

TEST(EngineSamplerNodes, OneNodePerConfiguredSamplerAndTheQuitSavesTheAutomaticSet) {
  HarnessOptions options;
  options.constants = "/Constants/NumSamplers 3\n/Constants/NumFX 4\n";
  options.factory = [](std::shared_ptr<EngineComponentRecord> record) { return new ProgramSamplerFactory(record); };
  EngineHarness harness(options);
  harness.startUp();
  ASSERT_TRUE(harness.engine->isInitialised());

  const QStringList engineChildren = harness.property("/Engine/children")->childListTranslator()->children();
  EXPECT_GT(engineChildren.indexOf("Samplers"), engineChildren.indexOf("Deck4"));
  EXPECT_EQ(harness.property("/Engine/Samplers/children")->childListTranslator()->children(),
            QStringList({"CurrentFolder", "Sampler1", "Sampler2", "Sampler3"}));

  // A sample on the second sampler reaches the Device through the facade.
  const QString sample = harness.root.filePath("kick.wav");
  QFile file(sample);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("kick");
  file.close();
  Property* name = harness.property("/Engine/Samplers/Sampler2/SampleName");
  ASSERT_NE(name, nullptr);
  name->translatorAs<StringTranslator>()->setString(sample);
  ASSERT_NE(harness.components->device, nullptr);
  EXPECT_EQ(harness.components->device->log.starting("device.setSamplerName"),
            (std::vector<std::string>{"device.setSamplerName 1 " + sample.toStdString()}));

  harness.setOn("/Engine/Quit", true);
  const QDir samples(harness.text("/Engine/Locations/AutoSaveSamplePath"));
  EXPECT_TRUE(QFileInfo(samples.filePath("autosave.ssb")).isFile());
  EXPECT_TRUE(QFileInfo(samples.filePath("autosave Samples/kick.wav")).isFile());
}

}  // namespace
}  // namespace EngineTest
