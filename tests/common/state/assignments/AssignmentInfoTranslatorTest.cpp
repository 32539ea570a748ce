/*
 * Checks how AssignmentInfoTranslator reads its record: a 16-byte head, the path and a closing
 * NUL. Records are built by makeAssignmentInfoState(), placed in a map's property and read back
 * through the translator; some get a false length first, and one is given commands that must leave
 * it alone.
 */
#include <gtest/gtest.h>

#include "AssignmentTestSupport.h"
#include "common/state/translators/AssignmentInfoTranslator.h"
#include "common/state/translators/AssignmentRecords.h"

namespace {

TEST(AssignmentInfo, ShowsWhatTheRecordHolds) {
  AssignmentMap process;
  const struct {
    QString path;
    int assignment;
    uint8_t device;
    uint8_t type;
    int flags;
    const char* pathToAssignment;
  } cases[] = {
      {"/Engine/Deck1/Deck/Play", 7, 2, 1, 0x12, "/Engine/Device2/Assignment7"},
      {"/Engine/Mixer/Crossfader", -1, 255, 255, -1, "/Engine/Device255/Assignment-1"},
      {QString::fromUtf8("/Engine/Décks/Über"), 0, 0, 0, 0, "/Engine/Device0/Assignment0"},
      {"", 3, 1, 2, 0, "/Engine/Device1/Assignment3"},
  };
  for (const auto& c : cases) {
    const State record =
        AssignmentInfoTranslator::makeAssignmentInfoState(c.path, c.assignment, c.device, c.type, c.flags);
    // Counted in UTF-8 bytes, not characters: the path with the two accented letters has 18
    // characters but 20 bytes, so its record has 37.
    const int length = c.path.toUtf8().size();
    EXPECT_EQ(record.type(), StateType::AssignmentInfo);
    EXPECT_EQ(record.size(), length + 17);
    EXPECT_EQ(record.read<int32_t>(12), length);
    EXPECT_EQ(record.data()[16 + length], '\0');
    auto info = process.make<AssignmentInfoTranslator>("/Engine/AssignmentOperator/AssignmentInfo1", record);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->path(), c.path);
    EXPECT_EQ(info->pathToAssignment(), c.pathToAssignment);
    EXPECT_EQ(info->type(), c.type);
    EXPECT_EQ(info->flags(), c.flags);
    EXPECT_TRUE(TranslatorFactory::validateState(record));
  }
}

// The path is read no further than the record reaches, whatever its length field says.
TEST(AssignmentInfo, LengthBeyondTheRecordIsRefusedAndReadsEmpty) {
  AssignmentMap process;
  State record = AssignmentInfoTranslator::makeAssignmentInfoState("/Engine/Deck1/Deck/Play", 1, 1, 0, 0).deepCopy();
  // The path has 23 bytes and the record 40. A length of 24 is the smallest that leaves no room
  // for the NUL, and 0x7fffffff would overflow if 17 were added to it as an int.
  for (int32_t length : {24, 1000, -1, 0x7fffffff}) {
    State lying = record.deepCopy();
    lying.write<int32_t>(12, length);
    EXPECT_FALSE(TranslatorFactory::validateState(lying)) << length;
    // make() stores the state raw, past the validation, so path() has to check the length itself.
    auto info = process.make<AssignmentInfoTranslator>("/Info", lying);
    EXPECT_EQ(info->path(), "") << length;
  }
  EXPECT_FALSE(TranslatorFactory::validateState(State(StateType::AssignmentInfo, 16)));
  EXPECT_TRUE(TranslatorFactory::validateState(State(StateType::AssignmentInfo, 17)));
}

TEST(AssignmentInfo, CommandsChangeNothing) {
  AssignmentMap process;
  auto info = process.make<AssignmentInfoTranslator>(
      "/Info", AssignmentInfoTranslator::makeAssignmentInfoState("/Engine/Deck1/Deck/Play", 1, 1, 0, 0));
  const State before = info->propertyState();
  for (int command = 1001; command <= 1099; ++command)
    EXPECT_TRUE(info->translateState(before, State(command, 32)).sameContent(before)) << command;
}

}  // namespace
