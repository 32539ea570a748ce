// The effect types' names: every number of the table, none outside it, and back from name to number.
#include <gtest/gtest.h>

#include "engine/effects/EffectTypeName.h"

namespace {

TEST(EffectTypeName, NamesTypesOneToFifteenAndNothingElse) {
  // The index is the type number; 0 has the empty name.
  const char* names[] = {"",         "Reverb",    "Flanger",    "Delay",   "Dual-Filter",  "Distortion",
                         "Phaser",   "Strobe",    "Brake",      "Reverse", "Beat-Reverse", "Repeat",
                         "Re-Order", "Resonator", "Compressor", "Feedback"};
  for (int type = 0; type < 16; ++type)
    EXPECT_EQ(Velk::effectTypeName(type), names[type]) << type;
  for (int type : {-1, 16, 1000})
    EXPECT_TRUE(Velk::effectTypeName(type).isEmpty()) << type;
}

TEST(EffectTypeName, NumbersNamesExactlyAndEveryNameRoundTrips) {
  // The match is exact: other case or a trailing space gives 0, the same answer as for an unknown
  // name.
  const struct {
    const char* name;
    int type;
  } cases[] = {{"Delay", 3}, {"delay", 0}, {"Re-Order", 12}, {"Shuffle", 0}, {"", 0}, {" ", 0}, {"Delay ", 0}};
  for (const auto& c : cases)
    EXPECT_EQ(Velk::effectTypeNumber(QString::fromLatin1(c.name)), c.type) << c.name;
  // Starts at 1 because 0 is also the answer for a name not found, so a round trip through it
  // would prove nothing.
  for (int type = 1; type < 16; ++type)
    EXPECT_EQ(Velk::effectTypeNumber(Velk::effectTypeName(type)), type);
}

}  // namespace
