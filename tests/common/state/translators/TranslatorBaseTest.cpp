/*
 * Checks what translators share whatever their value type: the text dump, the handling of unknown
 * commands, and the life of a translator after its map is gone. The factory tests then assign
 * states of different types to one property and look at which translator class comes back. A last
 * test feeds prepareLoadedState raw headers and compares them field by field, with no property or
 * map involved.
 */
#include <gtest/gtest.h>

#include "../StateTestSupport.h"
#include "common/state/translators/ByteArrayTranslator.h"
#include "common/state/translators/ChildListTranslator.h"
#include "common/state/translators/DoubleTranslator.h"
#include "common/state/translators/IntegerTranslator.h"
#include "common/state/translators/PingTranslator.h"
#include "fakes/LoopbackPipe.h"

namespace {

TEST(TranslatorBase, ToStringShowsTypeAndSize) {
  MapWithFactory map(nullptr);
  Property* p = map->getProperty("/Bytes");
  p->setStateRaw(State(StateType::ByteArray, 76));
  ilx::RefPtr<Translator> translator = p->translator();
  EXPECT_EQ(translator->toString(), QString("State:\n\tType: 14\n\tSize: 76"));
  EXPECT_EQ(translator->valueOf(), translator->toString());
}

TEST(TranslatorBase, UnknownCommandStillAssignsAndNotifies) {
  LoopbackPipe pipe;
  MapWithFactory map(&pipe);
  Property* p = map->getProperty("/Text");
  p->setStateRaw(text("same"));
  RecordingObserver observer;
  p->addObserver(&observer);
  // Drops whatever registering the observer may have recorded, so that the count below covers the
  // command alone.
  observer.events.clear();
  // The text translator has no use for this type, so the text stays "same", yet the observer must
  // still hear of one state change.
  p->stringTranslator()->sendCommand(State(1005, 1));
  EXPECT_EQ(textOf(p), "same");
  EXPECT_EQ(observer.count("state /Text"), 1);
}

TEST(TranslatorBase, TranslatorOutlivingItsPropertySendsNothing) {
  ilx::RefPtr<Translator> orphan;
  {
    MapWithFactory map(nullptr);
    Property* p = map->getProperty("/Count");
    p->setStateRaw(IntegerTranslator::createInitialState(1));
    // The reference keeps the translator alive past the end of this block, where the map and its
    // property are destroyed. Its link to the property must then read as null, and both calls
    // below must cope with that.
    orphan = p->translator();
  }
  EXPECT_EQ(orphan->property(), nullptr);
  orphan->sendCommand(State(TranslatorCommand::IntegerStep, 4));  // nowhere to go, no crash
  orphan->setPropertyState(IntegerTranslator::createInitialState(2));
}

TEST(TranslatorFactoryTable, CreatesTheClassOfEachBuiltType) {
  MapWithFactory map(nullptr);
  Property* p = map->getProperty("/P");
  const struct {
    State state;
    const char* className;  // null: no translator
  } cases[] = {
      {ChildListTranslator::createInitialState(), "ChildListTranslator"},
      {text("t"), "StringTranslator"},
      {PingTranslator::createInitialState(), "PingTranslator"},
      {IntegerTranslator::createInitialState(1), "IntegerTranslator"},
      {DoubleTranslator::createInitialState(1), "DoubleTranslator"},
      {ByteArrayTranslator::createInitialState(), "ByteArrayTranslator"},
      {State(StateType::FilterCounts, 8), nullptr},
      {State(StateType::FilterCountDelta, 4), nullptr},
      {State(1001, 12), nullptr},
  };
  // One property serves all the cases, so this also shows that translator() follows the type of
  // the current state and does not hand back the class made for the previous one.
  for (const auto& c : cases) {
    p->setStateRaw(c.state);
    ilx::RefPtr<Translator> translator = p->translator();
    if (c.className) {
      ASSERT_TRUE(translator) << c.className;
      EXPECT_STREQ(translator->metaObject()->className(), c.className);
    } else {
      EXPECT_FALSE(translator) << c.state.type();
    }
  }
}

TEST(TranslatorFactoryTable, LoadedStatesStartUntouched) {
  // Fills every header field with a value that a reset would visibly change. In the 8-byte case
  // offsets 8 to 11 lie outside the state, and the table expects reads there to give 0.
  auto header = [](int type, int size) {
    State state(type, size);
    state.write<int32_t>(0, 1);   // change kind
    state.write<int32_t>(4, 7);   // last source
    state.write<uint8_t>(8, 1);   // flashing
    state.write<uint8_t>(9, 0);   // editable
    state.write<uint8_t>(10, 0);  // picked up
    state.write<uint8_t>(11, 1);  // show soft
    if (size > 12)
      state.write<uint8_t>(12, 0x5a);  // payload
    return state;
  };
  const struct {
    int type;
    int size;
    int changeKind, lastSource, flashing, editable, pickedUp, showSoft;
  } cases[] = {
      {0, 76, 0, 0, 1, 0, 1, 0}, {10, 76, 0, 0, 1, 0, 1, 0}, {1, 20, 0, 0, 1, 0, 1, 0},
      {6, 40, 0, 0, 1, 0, 1, 0}, {4, 54, 0, 0, 1, 0, 0, 1},  {12, 16, 1, 7, 1, 0, 0, 1},
      {7, 16, 1, 7, 1, 0, 0, 1}, {0, 8, 1, 7, 0, 0, 0, 0},  // too short for the header: left alone
  };
  // Types 0, 10, 1 and 6 lose change kind and last source, become picked up and stop showing soft.
  // Type 4 has only the first two cleared, and types 12 and 7 keep everything. Flashing and
  // editable survive in each case.
  for (const auto& c : cases) {
    State state = header(c.type, c.size);
    TranslatorFactory::prepareLoadedState(state);
    const std::string label = "type " + std::to_string(c.type) + " size " + std::to_string(c.size);
    EXPECT_EQ(state.read<int32_t>(0), c.changeKind) << label;
    EXPECT_EQ(state.read<int32_t>(4), c.lastSource) << label;
    EXPECT_EQ(state.read<uint8_t>(8), c.flashing) << label;
    EXPECT_EQ(state.read<uint8_t>(9), c.editable) << label;
    EXPECT_EQ(state.read<uint8_t>(10), c.pickedUp) << label;
    EXPECT_EQ(state.read<uint8_t>(11), c.showSoft) << label;
    if (c.size > 12) {
      // The first byte after the header must come through unchanged, which shows that the reset
      // does not run into the payload.
      EXPECT_EQ(state.read<uint8_t>(12), 0x5a) << label;
    }
  }
}

}  // namespace
