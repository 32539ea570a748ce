/*
 * Checks a property that holds a list of names: adding and removing, the exact bytes, the refusal
 * of malformed input, and a factory that creates a child for each added name. The fixture gives
 * every test a fresh map with one empty list, and the tests act through its translator, then look
 * at the names, the raw state or the recorded frames. The bytes are a count word, then for each
 * name a length word that includes the ending zero, and the name itself.
 */
#include <gtest/gtest.h>

#include "../StateTestSupport.h"
#include "common/state/translators/ChildListTranslator.h"
#include "fakes/LoopbackPipe.h"

namespace {

class ChildLists : public ::testing::Test {
protected:
  // Declared before the map, which keeps its address, so it is built first and destroyed last.
  LoopbackPipe pipe;
  MapWithFactory map{&pipe};
  Property* list = nullptr;
  ilx::RefPtr<ChildListTranslator> children;

  void SetUp() override {
    list = map->getProperty("/Engine/Snapshots/children");
    list->setStateRaw(ChildListTranslator::createInitialState());
    list->countPeerRequest();
    children = list->childListTranslator();
    pipe.frames.clear();
  }
};

TEST_F(ChildLists, AddAndRemoveKeepTheOrder) {
  EXPECT_EQ(children->numChildren(), 0);
  EXPECT_TRUE(children->children().isEmpty());
  // An index past the end gives a null name.
  EXPECT_TRUE(children->childName(0).isNull());

  for (const char* name : {"a", "b", "c", "b"})
    children->addChild(name, nullptr);
  EXPECT_EQ(children->children(), (QStringList{"a", "b", "c", "b"}));
  children->removeChild("b");  // every entry of that name
  EXPECT_EQ(children->children(), (QStringList{"a", "c"}));
  EXPECT_EQ(children->childName(1), QByteArray("c"));

  pipe.frames.clear();
  children->removeChild("missing");
  EXPECT_TRUE(pipe.frames.isEmpty());
  // The count word, then "a" and "c" with a length word and two bytes each: 4 + 2 * 6 = 16.
  EXPECT_EQ(list->state().size(), 4 + 2 * (4 + 2));
}

TEST_F(ChildLists, InitialStateFromNamesIsByteExactAndReadsBack) {
  const State state = ChildListTranslator::createInitialStateFromList({"Deck1", "Größe"});
  const QByteArray bytes(state.data(), state.size());
  // In UTF-8 "ö" and "ß" take two bytes each, so the five letters become 7 bytes and the length
  // word says 8. Counting characters would give 6.
  const QByteArray gross = QString("Größe").toUtf8();
  QByteArray expected;
  auto word = [&](int32_t v) { expected.append(reinterpret_cast<const char*>(&v), 4); };
  word(2);
  word(6);
  expected.append("Deck1", 6);
  word(gross.size() + 1);
  expected.append(gross.constData(), gross.size() + 1);
  EXPECT_EQ(bytes, expected);
  list->setStateRaw(state);
  EXPECT_EQ(children->children(), (QStringList{"Deck1", "Größe"}));
  EXPECT_TRUE(ChildListTranslator::isValidState(state));
}

TEST_F(ChildLists, MalformedCommandsAndStatesChangeNothing) {
  children->addChild("keep", nullptr);
  const State before = list->state();
  State badAdd(TranslatorCommand::ChildListAdd, 8);
  badAdd.write<int32_t>(0, 100);  // name longer than the command
  State badRemove(TranslatorCommand::ChildListRemove, 4);
  // The length word fills the whole command, so none of the 5 bytes it announces are there. The
  // third command lacks even the length word.
  badRemove.write<int32_t>(0, 5);
  for (const State& command : {badAdd, badRemove, State(TranslatorCommand::ChildListRemove, 0)})
    EXPECT_TRUE(children->translateState(before, command).sameContent(before));

  // Validation of stored and received lists.
  State truncated = ChildListTranslator::createInitialStateFromList({"abc"});
  // The name still claims 4 bytes ("abc" and its zero), but only 2 are left.
  State cut(StateType::ChildList, truncated.data(), truncated.size() - 2);
  State unterminated = truncated.deepCopy();
  unterminated.data()[truncated.size() - 1] = 'x';
  State negative(StateType::ChildList, 4);
  negative.write<int32_t>(0, -1);
  for (const State& bad : {cut, unterminated, negative, State(StateType::ChildList, 3)})
    EXPECT_FALSE(ChildListTranslator::isValidState(bad));
  // No bytes at all is valid, while 3 bytes are too few for a count.
  EXPECT_TRUE(ChildListTranslator::isValidState(State(StateType::ChildList, 0)));
}

TEST_F(ChildLists, EmptyStateIsAnEmptyList) {
  list->setStateRaw(State(StateType::ChildList, 0));
  EXPECT_EQ(children->numChildren(), 0);
  children->addChild("first", nullptr);
  EXPECT_EQ(children->children(), QStringList{"first"});
}

// Creates "<list>/<name>" with the value as its text before the name is listed.
class TextChildFactory : public ChildListTranslator::ChildFactory {
public:
  TextChildFactory(Property* property, bool reject) : ChildFactory(property, reject) {}
  State createChildState(const char* name, const char* value) override {
    // Taken during creation, so the test can tell whether the name was already listed; -1 means
    // the factory was not asked.
    seenListSize = watchedSize();
    if (std::string(name) == "none")
      return State();
    return text(value ? value : "");
  }
  int watchedSize() { return attachedProperty()->childListTranslator()->numChildren(); }
  int seenListSize = -1;
};

TEST_F(ChildLists, FactoryCreatesTheChildBeforeTheNameIsListed) {
  ilx::RefPtr<TextChildFactory> factory(new TextChildFactory(list, true));
  children->addChild("Snap1", "stored value");
  // 0 proves that the child was created first.
  EXPECT_EQ(factory->seenListSize, 0);
  Property* child = map->findProperty("/Engine/Snapshots/children/Snap1");
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(textOf(child), "stored value");
  EXPECT_EQ(children->children(), QStringList{"Snap1"});

  children->addChild("none", nullptr);  // no state and rejectWithoutState: refused
  EXPECT_EQ(children->children(), QStringList{"Snap1"});

  factory->unregister();
  EXPECT_EQ(list->localFilterCount(), 0);
  // With the factory gone, the name it refused before is listed.
  children->addChild("none", nullptr);
  EXPECT_EQ(children->children(), (QStringList{"Snap1", "none"}));
}

}  // namespace
