// The node /Engine/VstManager on the real scanner and host program: scans started by its states and
// by a change of the custom folder after start-up, the lists it publishes, and taking a plug-in off
// the ignore list.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "common/state/StateTestSupport.h"
#include "common/state/translators/IntegerTranslator.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/StringTranslator.h"
#include "engine/controls/ControlStates.h"
#include "engine/controls/VstManagerControl.h"
#include "engine/core/VelkNode.h"
#include "engine/effects/vst/ScanFixtures.h"
#include "engine/effects/vst/VstManager.h"
#include "engine/nodes/ControlValues.h"
#include "fakes/WarningCapture.h"
#include "support/ScopedEnvironment.h"
#include "support/WaitUntil.h"

namespace VstManagerControlTestLocal {

// A state without a list translator gives an empty list too, so an empty result alone does not
// tell the two cases apart.
QStringList entriesOf(Property* property) {
  ilx::RefPtr<StringListTranslator> list = property->translatorAs<StringListTranslator>();
  return list ? list->entries() : QStringList();
}

// -99 stands for a state without an integer translator. It differs from the 0 and -1 the tests
// expect, so a missing translator fails a comparison instead of passing as a value.
int integerOf(Property* property) {
  ilx::RefPtr<IntegerTranslator> number = property->translatorAs<IntegerTranslator>();
  return number ? number->value() : -99;
}

// The node below an engine root; the plug-in folders come from VST_PATH alone.
struct ManagerTree {
  // Both variables are set in the initializer list, before the body creates the node. LXVST_PATH
  // is set to an empty value so that folders from the surrounding environment cannot add plug-ins
  // to the counts.
  ManagerTree(const QString& vstPath, const QString& cacheFolder, const QString& programFolder)
      : environment("VST_PATH", vstPath.toUtf8()), noLinuxPath("LXVST_PATH", QByteArray()) {
    node = new VstManagerControl(root.get(), map.map.get(), QDir(cacheFolder), programFolder);
    root->addChildWithValue(node.get(), "Node");
  }
  Property* state(const char* name) { return map->getProperty(std::string("/Engine/VstManager/") + name); }
  // The switch goes back to off after the press, so the next press of the same state is a change
  // from off to on again.
  void press(const char* name) {
    Velk::setSwitch(state(name), true);
    Velk::setSwitch(state(name), false);
  }
  // The result is false when the scan is still running at the end of the wait. Callers assert it,
  // because the counts and lists checked next are final only once the scan has ended.
  bool waitForScanEnd() {
    return TestSupport::waitUntil([&] { return !node->manager()->isScanning(); }, 120000);
  }

  // The order of the members matters: the variables come first, then the map, then the root built
  // on the map, then the node built on both. Destruction runs the other way, so the node's
  // reference is released while map and variables are still in place.
  ScopedEnvironment environment;
  ScopedEnvironment noLinuxPath;
  MapWithFactory map{nullptr};
  ilx::RefPtr<VelkNode> root{new VelkNode(nullptr, "Engine", map.map.get(), nullptr)};
  ilx::RefPtr<VstManagerControl> node;
};

class VstManagerNode : public ::testing::Test {
protected:
  // The skip in SetUp keeps the test body from running when the tree reports missing plug-ins. The
  // tree has to be built here, since the bodies take its root and cache folders for granted.
  void SetUp() override {
    if (!_tree.missing().isEmpty())
      GTEST_SKIP() << _tree.missing().toStdString();
    ASSERT_TRUE(_tree.build());
  }
  VstScanTest::DebianPluginTree _tree;
  VstScanTest::CountingProgram _program{QStringLiteral(VELK_VSTHOST)};
};

// The run counts follow from the lists. The first scan makes 4 runs: 3 files end up pending and 1
// ignored. The second makes 3 more, one for each pending file, which gives 7: 2 become available
// and 1 joins the ignore list, now 2 long.
TEST_F(VstManagerNode, ScansFromItsStatesAndPublishesTheLists) {
  ManagerTree tree(_tree.root(), _tree.cache(), _program.folder());
  // Before start-up has ended a custom folder starts nothing.
  Velk::setText(tree.state("CustomDirPath"), _tree.root());
  // Pending events are handled first, so that a scan start that had merely been queued would show
  // in the two checks below.
  QCoreApplication::processEvents();
  EXPECT_FALSE(tree.node->manager()->isScanning());
  EXPECT_EQ(_program.runs(), 0);

  tree.press("UpdatePlugins");
  EXPECT_TRUE(tree.node->manager()->isScanning());
  // This fails only if the refresh state is on while no program run has been counted. A state that
  // is still off passes, and so does one that is on after a first run.
  EXPECT_FALSE(Velk::switchState(tree.state("RefreshState")) && _program.runs() == 0);
  ASSERT_TRUE(tree.waitForScanEnd());
  EXPECT_EQ(_program.runs(), 4);
  EXPECT_EQ(entriesOf(tree.state("PendingPlugins")).size(), 3);
  EXPECT_EQ(entriesOf(tree.state("IgnoredPlugins")), QStringList{_tree.at("sub/lsp-plugins-vst2-1.2.5.so")});
  // UpdatePlugins leaves the files it does not ignore pending. It takes ScanPlugins below to make
  // them available.
  EXPECT_TRUE(entriesOf(tree.state("AvailablePlugins")).isEmpty());
  EXPECT_FALSE(Velk::switchState(tree.state("RefreshState")));
  EXPECT_EQ(Velk::textOf(tree.state("RefreshText")), QString());

  tree.press("ScanPlugins");
  ASSERT_TRUE(tree.waitForScanEnd());
  EXPECT_EQ(_program.runs(), 7);
  QStringList available = entriesOf(tree.state("AvailablePlugins"));
  // Sorting takes the order of publication out of the comparison. The comparison is
  // case-sensitive, so "DragonflyRoomReverb" comes before "compressor-stereo".
  available.sort();
  EXPECT_EQ(available, (QStringList{_tree.at("DragonflyRoomReverb-vst.so"), _tree.at("compressor-stereo.so")}));
  EXPECT_EQ(Velk::controllerValue(tree.state("ScanProgress")), 1.0f);
  EXPECT_EQ(entriesOf(tree.state("IgnoredPlugins")).size(), 2);

  // The custom folder after start-up: a quick scan over VST_PATH and the same folder again, which
  // checks nothing and keeps both effects available.
  tree.node->setStarted(true);
  // The added slash makes the text differ from the one set before start-up while naming the same
  // folder, so the state really changes.
  Velk::setText(tree.state("CustomDirPath"), _tree.root() + "/");
  EXPECT_TRUE(tree.node->manager()->isScanning());
  ASSERT_TRUE(tree.waitForScanEnd());
  // The count is still 7: results known from the earlier scans are reused, and a folder reached by
  // two routes does not list its effects twice.
  EXPECT_EQ(_program.runs(), 7);
  available = entriesOf(tree.state("AvailablePlugins"));
  available.sort();
  EXPECT_EQ(available, (QStringList{_tree.at("DragonflyRoomReverb-vst.so"), _tree.at("compressor-stereo.so")}));
}

// The first scan puts one known path on the ignore list, so index 0 is valid in both attempts.
// What differs between them is whether a scan is running.
TEST_F(VstManagerNode, RemovingFromTheIgnoreListMovesThePathAndIsRefusedDuringAScan) {
  ManagerTree tree(_tree.root(), _tree.cache(), _program.folder());
  tree.press("UpdatePlugins");
  ASSERT_TRUE(tree.waitForScanEnd());
  const QString core = _tree.at("sub/lsp-plugins-vst2-1.2.5.so");
  ASSERT_EQ(entriesOf(tree.state("IgnoredPlugins")), QStringList{core});

  // During a scan nothing happens and the state keeps its value.
  tree.press("ScanPlugins");
  // Without a running scan the refusal below would prove nothing, so the test stops here if the
  // scan has not started or is already over.
  ASSERT_TRUE(tree.node->manager()->isScanning());
  tree.map->setPropertyState(tree.state("RemovePluginFromIgnoredList"), IntegerTranslator::createInitialState(0));
  // The value 0 stays because the request was not handled. A handled request, even one with a bad
  // index, ends with the state at -1.
  EXPECT_EQ(integerOf(tree.state("RemovePluginFromIgnoredList")), 0);
  EXPECT_EQ(entriesOf(tree.state("IgnoredPlugins")), QStringList{core});
  tree.press("AbortScan");
  // No wait is needed: the abort has ended the scan by the time the press returns, and progress
  // then stands at 1 as after a full scan.
  EXPECT_FALSE(tree.node->manager()->isScanning());
  EXPECT_EQ(Velk::controllerValue(tree.state("ScanProgress")), 1.0f);

  // An index outside the list changes nothing but is reset; index 0 moves the core.
  for (int index : {5, 0})
    tree.map->setPropertyState(tree.state("RemovePluginFromIgnoredList"), IntegerTranslator::createInitialState(index));
  // The list holds one entry, so 5 is out of range and 0 is its single valid index. After both
  // requests the state rests at -1, ready for another index.
  EXPECT_EQ(integerOf(tree.state("RemovePluginFromIgnoredList")), -1);
  EXPECT_TRUE(entriesOf(tree.state("IgnoredPlugins")).isEmpty());
  EXPECT_TRUE(entriesOf(tree.state("PendingPlugins")).contains(core));
  // The move reaches the cache file as well, as a line of path, state and closing colon, with no
  // further scan in between.
  EXPECT_TRUE(VstScanTest::readAll(QDir(_tree.cache()).filePath(Velk::VstManager::kCacheFileName))
                  .contains((core + ":pending:\n").toUtf8()));
}

TEST(VstManagerNodeLists, APathWithACommaStaysOutOfTheListsWithAWarning) {
  QTemporaryDir root;
  const QDir dir(root.path());
  ASSERT_TRUE(dir.mkpath("a,b") && dir.mkpath("plain") && dir.mkpath("cache"));
  // The files are empty and the folder given as the program folder holds no host program. Both
  // plug-ins therefore owe their valid state to the cache file, which has to exist before the tree
  // is created.
  ASSERT_TRUE(VstScanTest::writeFile(dir.filePath("a,b/x.so"), "") &&
              VstScanTest::writeFile(dir.filePath("plain/y.so"), ""));
  ASSERT_TRUE(VstScanTest::writeFile(
      dir.filePath("cache/") + Velk::VstManager::kCacheFileName,
      (dir.filePath("a,b/x.so") + ":valid:\n" + dir.filePath("plain/y.so") + ":valid:\n").toUtf8()));
  ManagerTree tree(dir.filePath("a,b") + ":" + dir.filePath("plain"), dir.filePath("cache"), root.path());
  // The capture begins after the tree is built, so a warning from the construction would not
  // disturb the count of one below.
  WarningCapture warnings;
  tree.press("UpdatePlugins");
  ASSERT_TRUE(tree.waitForScanEnd());
  // The manager still knows both plug-ins; the comma keeps a path out of the published list alone.
  // That is why the two sizes differ, 2 here and 1 in the state.
  EXPECT_EQ(tree.node->manager()->availablePlugins().size(), 2);
  EXPECT_EQ(entriesOf(tree.state("AvailablePlugins")), QStringList{dir.filePath("plain/y.so")});
  ASSERT_EQ(warnings.warnings().size(), 1);
  EXPECT_TRUE(warnings.warnings().first().contains(dir.filePath("a,b/x.so")));
}

TEST(VstManagerNodeFolders, TheUsersFoldersReplaceTheBuiltInOnesAndOnlyExistingOnesCount) {
  QTemporaryDir root;
  const QDir dir(root.path());
  ASSERT_TRUE(dir.mkpath("one") && dir.mkpath("two") && dir.mkpath("three"));
  {
    // The path holds four pieces: "two", the missing "gone", an empty one and "one". Two survive,
    // in the order written and not sorted, and the folder from LXVST_PATH follows them. The inner
    // block ends these settings before the second half makes its own.
    ScopedEnvironment vst("VST_PATH",
                          (dir.filePath("two") + ":" + dir.filePath("gone") + "::" + dir.filePath("one")).toUtf8());
    ScopedEnvironment lxvst("LXVST_PATH", dir.filePath("three").toUtf8());
    EXPECT_EQ(VstManagerControl::defaultVstFolders(),
              (QStringList{dir.filePath("two"), dir.filePath("one"), dir.filePath("three")}));
  }
  // Empty variables count as no choice by the user, so the built-in folders apply. HOME points to
  // the temporary folder to make the first of them predictable.
  ScopedEnvironment vst("VST_PATH", QByteArray());
  ScopedEnvironment lxvst("LXVST_PATH", QByteArray());
  ScopedEnvironment home("HOME", root.path().toUtf8());
  // The folder has to exist before the call, because missing folders are left out of the result.
  ASSERT_TRUE(dir.mkpath(".vst"));
  const QStringList folders = VstManagerControl::defaultVstFolders();
  ASSERT_FALSE(folders.isEmpty());
  EXPECT_EQ(folders.first(), dir.filePath(".vst"));
  // The folders after the first depend on the machine, so the test asks only that they exist.
  for (const QString& folder : folders)
    EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
}

}  // namespace VstManagerControlTestLocal
