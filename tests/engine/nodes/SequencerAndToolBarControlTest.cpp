// The sequencer and toolbar anchors of the engine tree: nodes with empty child lists that every engine
// notification leaves alone, under which listed properties go into the engine state file and come
// back from it.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "common/state/StateDeSerializer.h"
#include "common/state/StateTestSupport.h"
#include "common/state/files/StateSerializer.h"
#include "common/state/translators/ChildListTranslator.h"
#include "engine/core/EngineListener.h"
#include "engine/nodes/SequencerControl.h"
#include "engine/nodes/ToolBarControl.h"

namespace {

// Exercises the two anchor nodes on a root, listener and state map put together by hand, without
// an engine. AnchorTree supplies that set-up to the first test and to the writing half of the
// second. The reading half builds a new map and puts the deserializer in place before making the
// nodes, so state passes between the halves only through a file in a temporary folder.
struct AnchorTree {
  AnchorTree() {
    sequencer = new SequencerControl(root.get(), listener.get(), map.map.get());
    root->addChildWithValue(sequencer.get(), "Node");
    toolBar = new ToolBarControl(root.get(), listener.get(), map.map.get());
    root->addChildWithValue(toolBar.get(), "Node");
  }
  // Takes the bare node name: "ToolBar" reads /Engine/ToolBar/children. The node must already be
  // in the map, as the property is used without a check.
  QStringList listed(const char* node) {
    return map->getProperty(std::string("/Engine/") + node + "/children")->childListTranslator()->children();
  }

  // Declared first because the root, the listener and both nodes are built from it; members are
  // destroyed in reverse order, so it also goes last.
  MapWithFactory map{nullptr};
  ilx::RefPtr<VelkNode> root{new VelkNode(nullptr, "Engine", map.map.get(), nullptr)};
  ilx::RefPtr<EngineListener> listener{new EngineListener(map.map.get())};
  ilx::RefPtr<SequencerControl> sequencer;
  ilx::RefPtr<ToolBarControl> toolBar;
};

}  // namespace

TEST(SequencerAndToolBarControl, AreEmptyNodesOfTheRootThatNotificationsLeaveAlone) {
  AnchorTree tree;
  EXPECT_EQ(tree.sequencer->getPath(), "/Engine/Sequencer");
  EXPECT_EQ(tree.toolBar->getPath(), "/Engine/ToolBar");
  ilx::RefPtr<ChildListTranslator> rootList = tree.root->childrenProperty()->childListTranslator();
  EXPECT_EQ(rootList->children(), (QStringList{"Sequencer", "ToolBar"}));
  // Both nodes are registered with the listener, so the notifications below do have receivers.
  EXPECT_EQ(tree.listener->observerCount(), 2);

  const std::vector<std::string> before = tree.map->paths();
  tree.listener->masterTempoChanged(128.0);
  tree.listener->playStateChanged(1, true);
  tree.listener->calibrationDataChanged(0, 1.0, 2.0, 0.1);
  tree.listener->externalMasterStopped();
  EXPECT_EQ(tree.map->paths(), before);
  EXPECT_TRUE(tree.listed("Sequencer").isEmpty());
  EXPECT_TRUE(tree.listed("ToolBar").isEmpty());
}

TEST(SequencerAndToolBarControl, PropertiesListedBelowThemAreSavedAndRestored) {
  QTemporaryDir folder;
  const QString file = folder.filePath("VelkEngineState.xml");
  {
    // The inner scope ends the first tree before anything is read back.
    AnchorTree first;
    first.toolBar->createProperty("Layout", text("compact"), false, false, true);
    first.sequencer->createProperty("ClockOut", text("port 2"), false, false, true);
    ASSERT_TRUE(StateSerializer(first.map.map.get()).write(file, "/Engine/"));
  }
  MapWithFactory map(nullptr);
  ilx::RefPtr<StateDeSerializer> reader(new StateDeSerializer(file, map.map.get(), ""));
  ASSERT_TRUE(reader->isValid());
  ilx::RefPtr<VelkNode> root(new VelkNode(nullptr, "Engine", map.map.get(), nullptr));
  ilx::RefPtr<ToolBarControl> toolBar(new ToolBarControl(root.get(), nullptr, map.map.get()));
  ilx::RefPtr<SequencerControl> sequencer(new SequencerControl(root.get(), nullptr, map.map.get()));
  EXPECT_EQ(textOf(toolBar->createProperty("Layout", text(""), false, false, true)), "compact");
  EXPECT_EQ(textOf(sequencer->createProperty("ClockOut", text(""), false, false, true)), "port 2");
  // Locals are released in reverse order, the reader before the map, so the link between them is
  // cut while both still exist.
  map->setDeSerializer(nullptr);
}
