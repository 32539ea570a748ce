/*
 * Checks how nodes form a tree and how that tree shows up in a property map. The plain node test
 * covers parent links, child lookup, paths and lifetime without a map. The fixture tests then
 * build state nodes on a map and read each result back through the "children" property under the
 * node's path, so they check what the map holds as well as the node's own answers.
 */
#include <gtest/gtest.h>

#include "StateTestSupport.h"
#include "common/state/Node.h"
#include "common/state/StateNode.h"
#include "common/state/translators/ChildListTranslator.h"

namespace {

struct Counted : Node {
  Counted(Node* parent, std::string name, int* live) : Node(parent, std::move(name)), live(live) { ++*live; }
  ~Counted() override { --*live; }
  int* live;
};

TEST(NodeTree, PathsNamesAndChildren) {
  // Declared before root, so it is still there when the remaining Counted child decrements it as
  // root goes.
  int live = 0;
  ilx::RefPtr<Node> root(new Node(nullptr, "Engine"));
  ilx::RefPtr<Node> deck(new Node(root.get(), "Deck1"));
  EXPECT_EQ(root->getChild("Deck1"), nullptr);  // a parent link alone does not list the child
  root->addChild(deck.get());
  EXPECT_EQ(root->getChild("Deck1"), deck.get());
  EXPECT_EQ(deck->getPath(), "/Engine/Deck1");

  // An empty name adds no segment: the node shares its parent's path, and that whole path is the
  // key that finds it.
  ilx::RefPtr<Node> unnamed(new Node(deck.get(), ""));
  deck->addChild(unnamed.get());
  EXPECT_EQ(unnamed->getPath(), "/Engine/Deck1");
  EXPECT_EQ(deck->getChild("/Engine/Deck1"), unnamed.get());

  // The tree holds the only references here, so live goes 1, 2, then back to 1 on replacement.
  root->addChild(new Counted(nullptr, "Twin", &live));
  root->addChild(new Counted(nullptr, "Twin", &live));
  EXPECT_EQ(live, 1);  // the second replaced and released the first

  Node* orphan = new Node(nullptr, "Leaf");
  // This reference keeps the leaf alive after its parent goes, so the path can be read again
  // without the "/Gone" part.
  ilx::RefPtr<Node> keepOrphan(orphan);
  {
    ilx::RefPtr<Node> parent(new Node(nullptr, "Gone"));
    parent->addChild(orphan);
    EXPECT_EQ(orphan->getPath(), "/Gone/Leaf");
  }
  EXPECT_EQ(orphan->getPath(), "/Leaf");
}

class StateNodeTest : public ::testing::Test {
protected:
  MapWithFactory map{nullptr};
  // The path must already hold a child list, since the translator is used without a null check.
  QStringList childrenOf(const std::string& path) {
    return map->getProperty(path + "/children")->childListTranslator()->children();
  }
};

TEST_F(StateNodeTest, ChildrenAreListedInTheChildrenProperty) {
  ilx::RefPtr<StateNode> engine(new StateNode(nullptr, "Engine", map.map.get()));
  ASSERT_NE(engine->childrenProperty(), nullptr);
  EXPECT_TRUE(childrenOf("/Engine").isEmpty());

  ilx::RefPtr<StateNode> plain(new StateNode(engine.get(), "Plain", map.map.get()));
  engine->addChild(plain.get());
  EXPECT_TRUE(childrenOf("/Engine").isEmpty());  // a plain addChild does not touch the list

  ilx::RefPtr<StateNode> deck(new StateNode(engine.get(), "Deck1", map.map.get()));
  engine->addChildWithValue(deck.get(), "value");
  EXPECT_EQ(childrenOf("/Engine"), QStringList{"Deck1"});
  EXPECT_EQ(deck->getPath(), "/Engine/Deck1");
  EXPECT_TRUE(map->hasProperty("/Engine/Deck1/children"));

  engine->removeChild(deck.get());
  EXPECT_TRUE(childrenOf("/Engine").isEmpty());
  EXPECT_EQ(engine->getChild("Deck1"), nullptr);
}

TEST_F(StateNodeTest, CreatePropertyListsChildrenAndObserves) {
  ilx::RefPtr<StateNode> node(new StateNode(nullptr, "Engine", map.map.get()));
  // The last argument decides the listing: Volume passes true and appears, Hidden passes false and
  // does not.
  Property* listed = node->createProperty("Volume", text("1"), false, false, true);
  node->createProperty("Hidden", text("2"), false, false, false);
  EXPECT_EQ(listed->path(), "/Engine/Volume");
  EXPECT_EQ(childrenOf("/Engine"), QStringList{"Volume"});

  struct Watching : StateNode {
    using StateNode::StateNode;
    void stateChanged(Property*) override { ++changes; }
    int changes = 0;
  };
  ilx::RefPtr<Watching> watcher(new Watching(nullptr, "W", map.map.get()));
  // The third argument, true, makes the node observe its own new property.
  Property* observed = watcher->createProperty("X", text("a"), true, false, false);
  EXPECT_EQ(watcher->changes, 1);  // told at once of the value it starts with
  observed->setStateRaw(text("b"));
  EXPECT_EQ(watcher->changes, 2);

  // Without a map there is nowhere to create a property, so the calls report failure through null
  // and false.
  ilx::RefPtr<StateNode> detached(new StateNode(nullptr, "None", nullptr));
  EXPECT_EQ(detached->createProperty("X", text("a"), false, false, true), nullptr);
  EXPECT_FALSE(detached->restoreNode(true));
}

TEST_F(StateNodeTest, ExistingChildListIsLeftUntouched) {
  // Set before the node exists, so a constructor that wrote a fresh empty list would lose
  // "Restored".
  map->getProperty("/Engine/children")->setStateRaw(ChildListTranslator::createInitialStateFromList({"Restored"}));
  ilx::RefPtr<StateNode> node(new StateNode(nullptr, "Engine", map.map.get()));
  EXPECT_EQ(childrenOf("/Engine"), QStringList{"Restored"});
}

}  // namespace
