// The beat analysis's settings from a state map: the values when the properties hold them, the
// defaults when they are absent or have no value yet, and the look-up for threads that may create
// no property.
#include <gtest/gtest.h>

#include "common/analysis/BeatDetectionContext.h"
#include "common/state/StateMap.h"
#include "common/state/TranslatorFactory.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/StringTranslator.h"

namespace {

constexpr const char* kPaths[] = {"/Constants/BpmDetectionVariance", "/Engine/Preferences/BPMLowLimit",
                                  "/Engine/Preferences/BPMHighLimit"};

ilx::RefPtr<StateMap> newMap() {
  return ilx::RefPtr<StateMap>(new StateMap(new TranslatorFactory, nullptr));
}

/// A tempo limit as the preferences node makes it: 60 to 250 BPM, normalised.
State tempoLimit(float bpm) {
  const float normalised = (bpm - 60.0f) / 190.0f;
  return NormalizedFloatTranslator::createInitialState(normalised, normalised, 60.0f, 250.0f, 1.0f, "%.1f");
}

TEST(BeatDetectionContext, SettingsComeFromTheMapOrAreTheDefaults) {
  const BeatDetectionContext defaults;
  for (const auto lookup : {BeatDetectionContext::Lookup::Create, BeatDetectionContext::Lookup::Find}) {
    SCOPED_TRACE(lookup == BeatDetectionContext::Lookup::Create ? "create" : "find");
    ilx::RefPtr<StateMap> map = newMap();
    map->getProperty(kPaths[0])->setStateRaw(StringTranslator::createInitialState("8.5"));
    map->getProperty(kPaths[1])->setStateRaw(tempoLimit(90.0f));
    map->getProperty(kPaths[2])->setStateRaw(tempoLimit(180.0f));
    const BeatDetectionContext set = BeatDetectionContext::fromStateMap(map.get(), lookup);
    EXPECT_DOUBLE_EQ(set.variancePercent, 8.5);
    EXPECT_EQ(set.bpmLowLimit, 90);
    EXPECT_EQ(set.bpmHighLimit, 180);

    // Requested but without a value yet, or absent: the defaults.
    ilx::RefPtr<StateMap> waiting = newMap();
    for (const char* path : kPaths)
      waiting->getProperty(path);
    ilx::RefPtr<StateMap> absent = newMap();
    for (StateMap* empty : {waiting.get(), absent.get()}) {
      const BeatDetectionContext context = BeatDetectionContext::fromStateMap(empty, lookup);
      EXPECT_DOUBLE_EQ(context.variancePercent, defaults.variancePercent);
      EXPECT_EQ(context.bpmLowLimit, defaults.bpmLowLimit);
      EXPECT_EQ(context.bpmHighLimit, defaults.bpmHighLimit);
    }
  }
  const BeatDetectionContext none = BeatDetectionContext::fromStateMap(nullptr, BeatDetectionContext::Lookup::Find);
  EXPECT_EQ(none.bpmHighLimit, defaults.bpmHighLimit);
}

TEST(BeatDetectionContext, FindingCreatesNoProperty) {
  ilx::RefPtr<StateMap> map = newMap();
  BeatDetectionContext::fromStateMap(map.get(), BeatDetectionContext::Lookup::Find);
  for (const char* path : kPaths)
    EXPECT_FALSE(map->hasProperty(path)) << path;
  BeatDetectionContext::fromStateMap(map.get(), BeatDetectionContext::Lookup::Create);
  for (const char* path : kPaths)
    EXPECT_TRUE(map->hasProperty(path)) << path;
}

}  // namespace
