/*
 * Tests a time state shared by two linked processes: the engine's translator changes its copy,
 * link.pump() carries the command across, and the panel's translator is then read. The state is
 * six bytes, four time fields followed by a flashing and a valid byte, and the text is derived
 * from them. Nothing may be expected of the panel before the pump, while the engine sees its own
 * change at once.
 */
#include <gtest/gtest.h>

#include "AssignmentTestSupport.h"
#include "common/state/translators/TimeTranslator.h"

namespace {

class TimeTranslatorTest : public ::testing::Test {
protected:
  LinkedAssignmentMaps link;
  std::pair<Property*, Property*> properties =
      link.shared("/Engine/Deck1/Time", TimeTranslator::createInitialState(true));
  ilx::RefPtr<TimeTranslator> engine = properties.first->translatorAs<TimeTranslator>();
  ilx::RefPtr<TimeTranslator> panel = properties.second->translatorAs<TimeTranslator>();
};

TEST_F(TimeTranslatorTest, NewTimeIsBlankUntilSet) {
  ASSERT_TRUE(engine && panel);
  EXPECT_EQ(QByteArray(properties.first->state().data(), 6), QByteArray(6, '\0'));
  EXPECT_EQ(panel->timeText(), "");
  EXPECT_FALSE(panel->flashing());
  EXPECT_FALSE(panel->valid());
  EXPECT_EQ(TimeTranslator::createInitialState(false).size(), 6);
}

TEST_F(TimeTranslatorTest, SetTimeMakesItValidAndSetValidBlanksIt) {
  engine->setTime(1, 2, 3, 4);
  link.pump();
  EXPECT_EQ(panel->timeText(), "01:02:03:04");
  EXPECT_TRUE(panel->valid());

  engine->setValid(false);
  link.pump();
  EXPECT_EQ(panel->timeText(), "");
  uint8_t a = 0, b = 0, c = 0, d = 0;
  panel->time(a, b, c, d);
  // Clearing valid blanks only the text; the four fields keep the last time.
  EXPECT_EQ((std::vector<int>{a, b, c, d}), (std::vector<int>{1, 2, 3, 4}));

  engine->setTime(12, 0, 59, 99);
  link.pump();
  EXPECT_EQ(panel->timeText(), "12:00:59:99");
  // Two digits are a minimum width, not a limit: 9 becomes 09, while 100 and 255 are written out
  // in full.
  engine->setTime(100, 255, 9, 10);
  link.pump();
  EXPECT_EQ(panel->timeText(), "100:255:09:10");
  EXPECT_TRUE(properties.first->state().sameContent(properties.second->state()));
}

TEST_F(TimeTranslatorTest, FlashingIsItsOwnByte) {
  engine->setTime(1, 2, 3, 4);
  engine->setFlashing(true);
  link.pump();
  EXPECT_TRUE(panel->flashing());
  EXPECT_EQ(panel->timeText(), "01:02:03:04");
  const uint8_t expected[6] = {1, 2, 3, 4, 1, 1};
  EXPECT_EQ(QByteArray(properties.second->state().data(), 6), QByteArray(reinterpret_cast<const char*>(expected), 6));

  // The text is derived from the fields; writing it changes nothing.
  const State before = properties.second->state();
  ASSERT_TRUE(panel->setProperty("string", QString("99:99:99:99")));
  EXPECT_TRUE(properties.second->state().sameContent(before));
}

TEST_F(TimeTranslatorTest, ReachedThroughItsInterface) {
  auto* time = qobject_cast<ExternalTimeControllerTranslator*>(static_cast<Translator*>(engine.get()));
  ASSERT_NE(time, nullptr);
  time->setTime(5, 6, 7, 8);
  EXPECT_EQ(engine->timeText(), "05:06:07:08");
  // A text property gives the counterexample: its translator lacks the interface, so the cast
  // yields null.
  ilx::RefPtr<Translator> other = link.engine->createProperty("/T", text("x"), true)->translator();
  ASSERT_TRUE(other);
  EXPECT_EQ(qobject_cast<ExternalTimeControllerTranslator*>(other.get()), nullptr);
}

TEST_F(TimeTranslatorTest, PanelHearsTimeBeforeFlashing) {
  std::vector<std::string> heard;
  QObject::connect(panel.get(), &TimeTranslator::timeChanged, [&] { heard.push_back("time"); });
  QObject::connect(panel.get(), &TimeTranslator::flashingChanged, [&] { heard.push_back("flashing"); });
  QObject::connect(panel.get(), &Translator::stateChanged, [&] { heard.push_back("state"); });
  engine->setFlashing(true);
  link.pump();
  // timeChanged is raised although only the flashing byte was set, and stateChanged comes last,
  // after the specific signals.
  EXPECT_EQ(heard, (std::vector<std::string>{"time", "flashing", "state"}));
}

TEST(TimeCommands, MalformedCommandsAndShortStatesChangeNothing) {
  AssignmentMap process;
  auto time = process.make<TimeTranslator>("/Engine/Master/BlankTime", TimeTranslator::createInitialState());
  const State current = time->propertyState();
  const State cases[][2] = {
      {current, State(TranslatorCommand::TimeSet, 3)},
      {current, State(TranslatorCommand::TimeSetFlashing, 0)},
      {current, State(TranslatorCommand::TimeSetValid, 0)},
      {current, State(TranslatorCommand::IntegerStep, 4)},
      {State(StateType::Time, 5), State(TranslatorCommand::TimeSet, 4)},
      {State(StateType::Time, 0), State(TranslatorCommand::TimeSetValid, 1)},
  };
  // The first three commands lack bytes of payload, the fourth belongs to another kind, and the
  // last two have a full payload but a state shorter than six bytes. Each must give back the
  // content it was given.
  for (const auto& c : cases) {
    const State result = time->translateState(c[0], c[1]);
    EXPECT_TRUE(result.sameContent(c[0])) << c[1].type();
  }
  const uint8_t valid = 1;
  // With its one payload byte the same command does change the result, which shows that the
  // refusals above come from the missing bytes.
  const State made = time->translateState(current, State(TranslatorCommand::TimeSetValid, &valid, 1));
  EXPECT_EQ(current.read<uint8_t>(5), 0);  // the standing state is never written
  EXPECT_EQ(made.read<uint8_t>(5), 1);
}

}  // namespace
