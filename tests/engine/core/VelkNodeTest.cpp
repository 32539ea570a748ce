// The control-node base with its links to the listener and the facade, the on/off filter and the
// numbered-node names.
#include <gtest/gtest.h>

#include "common/state/StateMap.h"
#include "common/state/TranslatorFactory.h"
#include "common/state/translators/IntegerTranslator.h"
#include "engine/core/EngineListener.h"
#include "engine/core/NumberedName.h"
#include "engine/core/SimpleFilter.h"
#include "engine/core/VelkNode.h"
#include "engine/facade/EngineWrapper.h"

namespace {

// Members are initialised in declaration order, and each one needs those above it: the map takes
// the factory, and the root takes the map. GoogleTest builds a new fixture for every test, so no
// tree state carries over.
struct TreeFixture : ::testing::Test {
  ilx::RefPtr<TranslatorFactory> factory{new TranslatorFactory};
  ilx::RefPtr<StateMap> map{new StateMap(factory.get(), nullptr)};
  ilx::RefPtr<VelkNode> root{new VelkNode(nullptr, "Engine", map.get(), nullptr)};
};

}  // namespace

TEST_F(TreeFixture, ANodeBuiltWithoutAListenerHasNoWayToTheEngine) {
  ilx::RefPtr<VelkNode> node(new VelkNode(root.get(), "Locations", map.get(), nullptr));
  EXPECT_EQ(node->lockEngineListener(), nullptr);
  EXPECT_EQ(node->lockEngineWrapper(), nullptr);
  EXPECT_EQ(node->getPath(), "/Engine/Locations");
}

TEST_F(TreeFixture, ANodeKeepsTheWrapperTheListenerHeldWhenItWasBuilt) {
  ilx::RefPtr<EngineListener> listener(new EngineListener(map.get()));
  ilx::RefPtr<EngineWrapper> first(new EngineWrapper(0));
  // The wrapper must be set before the node is built, because the node takes its link during
  // construction.
  listener->setEngineWrapper(first.get());
  ilx::RefPtr<VelkNode> node(new VelkNode(root.get(), "Deck1", map.get(), listener.get()));
  EXPECT_EQ(node->lockEngineListener(), listener.get());
  EXPECT_EQ(node->lockEngineWrapper(), first.get());
  EXPECT_EQ(listener->stateMap(), map.get());

  // The node does not follow a replacement, and its links keep nothing alive.
  ilx::RefPtr<EngineWrapper> second(new EngineWrapper(0));
  listener->setEngineWrapper(second.get());
  EXPECT_EQ(listener->engineWrapper(), second.get());
  EXPECT_EQ(node->lockEngineWrapper(), first.get());
  // The listener has already moved on to the second wrapper, so giving up this reference ends the
  // first one. A null result then shows that the node's link did not own it.
  first.reset();
  EXPECT_EQ(node->lockEngineWrapper(), nullptr);
  listener.reset();
  EXPECT_EQ(node->lockEngineListener(), nullptr);
}

TEST_F(TreeFixture, ANodeDoesNotRegisterItselfWithTheListener) {
  ilx::RefPtr<EngineListener> listener(new EngineListener(map.get()));
  ilx::RefPtr<VelkNode> node(new VelkNode(root.get(), "Deck2", map.get(), listener.get()));
  // Passing a listener to the constructor gives the node a link to it but leaves the observer
  // count at 0.
  EXPECT_EQ(listener->observerCount(), 0);
}

TEST_F(TreeFixture, SimpleFilterPassesOrRefusesPlainChangesAndCommandsAlike) {
  Property* busy = root->createProperty("Busy", IntegerTranslator::createInitialState(0), false, true, false);
  ilx::RefPtr<SimpleFilter> filter(new SimpleFilter);
  busy->addFilter(filter.get());
  EXPECT_TRUE(filter->isEnabled());
  ilx::RefPtr<IntegerTranslator> translator = busy->translatorAs<IntegerTranslator>();
  ASSERT_TRUE(translator);

  struct Case {
    bool enabled;
    int expectedAfterSet;
    int expectedAfterStep;
  };
  // The order matters because the property keeps its value between cases. Disabled, both the set
  // to 5 and the step of 2 are refused, leaving 0; enabled, they give 5 and then 7. Run the other
  // way round, the disabled case would start from 7 and miss its expected 0.
  const Case cases[] = {{false, 0, 0}, {true, 5, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.enabled ? "enabled" : "disabled");
    filter->setEnabled(c.enabled);
    map->setPropertyState(busy, IntegerTranslator::createInitialState(5));
    EXPECT_EQ(translator->value(), c.expectedAfterSet);
    // The step goes through the translator instead of the map, yet it must meet the same filter.
    translator->increment(2);
    EXPECT_EQ(translator->value(), c.expectedAfterStep);
  }
  // Switching the filter off and on leaves it attached, so it is still counted once.
  EXPECT_EQ(busy->localFilterCount(), 1);
}

TEST(NumberedName, AppendsTheIndexCountedFromOne) {
  struct Case {
    const char* prefix;
    int index;
    const char* expected;
  };
  // The number is index + 1, so 9 and 99 cover the change to two and three digits. An empty prefix
  // leaves the bare number.
  const Case cases[] = {
      {"Deck", 0, "Deck1"}, {"Deck", 3, "Deck4"}, {"FX", 9, "FX10"}, {"", 0, "1"}, {"Sampler", 99, "Sampler100"}};
  for (const Case& c : cases)
    EXPECT_EQ(numberedName(c.prefix, c.index), c.expected);
}
