#include "engine/effects/EffectFactory.h"

#include "engine/effects/Distortion.h"
#include "engine/effects/DualFilter.h"
#include "engine/effects/DualMonoDelay.h"
#include "engine/effects/Flanger.h"
#include "engine/effects/PhaserDelay.h"
#include "engine/effects/Strobe.h"

namespace {

constexpr int kFlangerType = 2;
constexpr int kDelayType = 3;
constexpr int kDualFilterType = 4;
constexpr int kDistortionType = 5;
constexpr int kPhaserType = 6;
constexpr int kStrobeType = 7;

}  // namespace

std::shared_ptr<Effect> createBuiltInEffect(const EffectRecipe& recipe) {
  switch (recipe.type) {
    case kFlangerType:
      return std::make_shared<Flanger>(recipe.deck, recipe.place, recipe.sampleRate, recipe.listener);
    case kDelayType:
      return std::make_shared<DualMonoDelay>(recipe.deck, recipe.place, recipe.sampleRate, recipe.listener,
                                             recipe.tripletMode);
    case kDualFilterType:
      return std::make_shared<DualFilter>(recipe.deck, recipe.place, recipe.sampleRate, recipe.listener);
    case kDistortionType:
      return std::make_shared<Distortion>(recipe.deck, recipe.place, recipe.sampleRate, recipe.listener);
    case kPhaserType:
      return std::make_shared<PhaserDelay>(recipe.deck, recipe.place, recipe.sampleRate, recipe.listener);
    case kStrobeType:
      return std::make_shared<Strobe>(recipe.deck, recipe.place, recipe.sampleRate, recipe.listener,
                                      recipe.tripletMode);
    default:
      return nullptr;
  }
}
