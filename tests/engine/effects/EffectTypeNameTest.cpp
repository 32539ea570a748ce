// The effect types' names: every number of the table, and none outside it.
#include <gtest/gtest.h>

#include "engine/effects/EffectTypeName.h"

namespace {

TEST(EffectTypeName, NamesTypesOneToFifteenAndNothingElse) {
  const char* names[] = {"",         "Reverb",    "Flanger",    "Delay",   "Dual-Filter",  "Distortion",
                         "Phaser",   "Strobe",    "Brake",      "Reverse", "Beat-Reverse", "Repeat",
                         "Re-Order", "Resonator", "Compressor", "Feedback"};
  for (int type = 0; type < 16; ++type)
    EXPECT_EQ(Velk::effectTypeName(type), names[type]) << type;
  for (int type : {-1, 16, 1000})
    EXPECT_TRUE(Velk::effectTypeName(type).isEmpty()) << type;
}

}  // namespace
