/*
 * Turns an effect recipe into a concrete effect object. The recipe's type number picks one class
 * in a single switch, and the recipe's deck, place, sample rate and listener go to that class's
 * constructor. The result comes back as a shared pointer to the Effect base, through which the
 * parameters and blocks then reach it. No state is kept between calls, so each successful call
 * gives a new effect.
 */
#include "engine/effects/EffectFactory.h"

#include "engine/effects/BeatReverse.h"
#include "engine/effects/Brake.h"
#include "engine/effects/Compressor.h"
#include "engine/effects/Distortion.h"
#include "engine/effects/DualFilter.h"
#include "engine/effects/DualMonoDelay.h"
#include "engine/effects/Feedback.h"
#include "engine/effects/Flanger.h"
#include "engine/effects/PhaserDelay.h"
#include "engine/effects/Repeat.h"
#include "engine/effects/Resonator.h"
#include "engine/effects/Reverb.h"
#include "engine/effects/Reverse.h"
#include "engine/effects/Shuffle.h"
#include "engine/effects/Strobe.h"

namespace {

// These numbers are what a recipe's type is compared with, so renumbering one makes existing
// recipes select another effect. Two cases with the same number would not compile.
constexpr int kReverbType = 1;
constexpr int kFlangerType = 2;
constexpr int kDelayType = 3;
constexpr int kDualFilterType = 4;
constexpr int kDistortionType = 5;
constexpr int kPhaserType = 6;
constexpr int kStrobeType = 7;
constexpr int kBrakeType = 8;
constexpr int kReverseType = 9;
constexpr int kBeatReverseType = 10;
constexpr int kRepeatType = 11;
constexpr int kShuffleType = 12;
constexpr int kResonatorType = 13;
constexpr int kCompressorType = 14;
constexpr int kFeedbackType = 15;

}  // namespace

// Runs on the engine thread, as effect construction does. The base constructor already sends empty
// labels to the listener unless the place is -1. The caller must check for null before using the
// result.
std::shared_ptr<Effect> createBuiltInEffect(const EffectRecipe& recipe) {
  switch (recipe.type) {
    case kReverbType:
      return std::make_shared<Reverb>(recipe.deck, recipe.place, recipe.sampleRate, recipe.listener);
    case kFlangerType:
      return std::make_shared<Flanger>(recipe.deck, recipe.place, recipe.sampleRate, recipe.listener);
    case kDelayType:
      // The triplet mode is passed at construction because it selects the note unit to which this
      // effect rounds a tap; later changes arrive through setTripletMode.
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
    case kBrakeType:
      return std::make_shared<Brake>(recipe.deck, recipe.place, recipe.sampleRate, recipe.listener);
    case kReverseType:
      return std::make_shared<Reverse>(recipe.deck, recipe.place, recipe.sampleRate, recipe.listener);
    case kBeatReverseType:
      return std::make_shared<BeatReverse>(recipe.deck, recipe.place, recipe.sampleRate, recipe.listener);
    case kRepeatType:
      return std::make_shared<Repeat>(recipe.deck, recipe.place, recipe.sampleRate, recipe.listener,
                                      recipe.tripletMode);
    case kShuffleType:
      return std::make_shared<Shuffle>(recipe.deck, recipe.place, recipe.sampleRate, recipe.listener);
    case kResonatorType:
      return std::make_shared<Resonator>(recipe.deck, recipe.place, recipe.sampleRate, recipe.listener);
    case kCompressorType:
      return std::make_shared<Compressor>(recipe.deck, recipe.place, recipe.sampleRate, recipe.listener);
    case kFeedbackType:
      return std::make_shared<Feedback>(recipe.deck, recipe.place, recipe.sampleRate, recipe.listener);
    default:
      // A number outside 1 to 15, such as 0 or 16, ends here: nothing is constructed and no label
      // is sent.
      return nullptr;
  }
}
