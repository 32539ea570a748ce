#include "engine/effects/EffectFactory.h"

#include "engine/effects/DualMonoDelay.h"

namespace {

constexpr int kDelayType = 3;

}  // namespace

std::shared_ptr<Effect> createBuiltInEffect(const EffectRecipe& recipe) {
  switch (recipe.type) {
    case kDelayType:
      return std::make_shared<DualMonoDelay>(recipe.deck, recipe.place, recipe.sampleRate, recipe.listener,
                                             recipe.tripletMode);
    default:
      return nullptr;
  }
}
