#include "engine/effects/EffectFactory.h"

#include "engine/effects/DualMonoDelay.h"
#include "engine/effects/Reverb.h"

namespace {

constexpr int kReverbType = 1;
constexpr int kDelayType = 3;

}  // namespace

std::shared_ptr<Effect> createBuiltInEffect(const EffectRecipe& recipe) {
  switch (recipe.type) {
    case kReverbType:
      return std::make_shared<Reverb>(recipe.deck, recipe.place, recipe.sampleRate, recipe.listener);
    case kDelayType:
      return std::make_shared<DualMonoDelay>(recipe.deck, recipe.place, recipe.sampleRate, recipe.listener,
                                             recipe.tripletMode);
    default:
      return nullptr;
  }
}
