// The snapshot list as the program's factory makes it during the engine's start-up: the node
// /Engine/Snapshots over the location "SnapshotPath", which lists the snapshot files found there.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "EngineTestHarness.h"
#include "common/state/translators/ChildListTranslator.h"
#include "engine/controls/ControlStates.h"
#include "engine/device/VelkComponentFactory.h"

namespace EngineTest {
namespace {

/// The recording parts, with the program's own snapshot list.
class ProgramSnapshotFactory : public RecordingComponentFactory {
public:
  using RecordingComponentFactory::RecordingComponentFactory;
  // Forwards to the program's factory without calling the recording base, so the node under test
  // is the one the program builds.
  void createSnapshotControl(VelkEngine* engine, StateMap* stateMap, const QString& snapshotFolder) override {
    _program.createSnapshotControl(engine, stateMap, snapshotFolder);
  }

private:
  VelkComponentFactory _program;
};

// The snapshot file is put in place before the start-up and then looked up in three spots: the
// location property, the list's children and the file's own node.
TEST(EngineSnapshots, TheStartUpListsTheSnapshotFilesOfTheSnapshotFolder) {
  HarnessOptions options;
  options.factory = [](std::shared_ptr<EngineComponentRecord> record) { return new ProgramSnapshotFactory(record); };
  EngineHarness harness(options);
  // The harness points XDG_DATA_HOME at its temporary "data" folder, so this is where the engine's
  // own data path leads.
  const QString folder = harness.root.filePath("data/Corvane/Velk/Snapshots");
  ASSERT_TRUE(QDir().mkpath(folder));
  // The name has no extension, and the same name is expected as the list entry and as a path
  // segment of the file's node below.
  QFile file(folder + "/snap3");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Snapshot rev=\"2.0.0\">\n"
      "    <snap name=\"/Engine/Deck1/Mixer/Volume\" value=\"0.5\"/>\n</Snapshot>\n");
  // Closing flushes the text to disk, so the start-up sees a complete file.
  file.close();

  harness.startUp();
  ASSERT_TRUE(harness.engine->isInitialised());
  // The property's text may be spelled differently, for example with a trailing slash; cleanPath
  // leaves just the location to compare.
  EXPECT_EQ(QDir::cleanPath(Velk::textOf(harness.property("/Engine/Locations/SnapshotPath"))), folder);
  Property* children = harness.property("/Engine/Snapshots/List/children");
  ASSERT_TRUE(children && children->childListTranslator());
  EXPECT_EQ(children->childListTranslator()->children(), QStringList{"snap3"});
  Property* engineChildren = harness.property("/Engine/children");
  EXPECT_TRUE(engineChildren->childListTranslator()->children().contains("Snapshots"));
  EXPECT_EQ(Velk::textOf(harness.property("/Engine/Snapshots/List/snap3/FileMissing")), "File Found");
}

}  // namespace
}  // namespace EngineTest
