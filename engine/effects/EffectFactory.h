#pragma once
// Makes a built-in effect by its type number (see EffectTypeName) for one place of a deck's rack.
//
// Threads: engine thread.

#include <functional>
#include <memory>

class Effect;
class EngineListener;

/// What a new effect is made for.
struct EffectRecipe {
  int type = 0;
  int deck = 0;
  int place = 0;
  double sampleRate = 0.0;
  EngineListener* listener = nullptr;
  int tripletMode = 0;  // the master triplet mode the rack last got
};

/// Makes the effect of a recipe, null for a type that has none.
using EffectFactory = std::function<std::shared_ptr<Effect>(const EffectRecipe&)>;

/// The built-in effects: types 2 to 7; every other type makes none yet.
std::shared_ptr<Effect> createBuiltInEffect(const EffectRecipe& recipe);
