#pragma once
// A continuous control with a middle value (type 10): the lower half of the normalized range maps
// linearly onto minimum..middle, the upper half onto middle..maximum. Everything else is
// NormalizedFloatTranslator; the state is its type-0 layout with scale 0 and the middle as a float
// at offset 76, 80 bytes in all.

#include "common/state/translators/NormalizedFloatTranslator.h"

class BiLinearTranslator : public NormalizedFloatTranslator {
  Q_OBJECT
public:
  enum : int { MiddleOffset = 76, BiLinearStateSize = 80 };

  explicit BiLinearTranslator(Property* property) : NormalizedFloatTranslator(property) {}

  static State createInitialState(float value, float defaultValue, float minimum, float middle, float maximum,
                                  float step, const char* format);
  /// Whether the state is a type-10 state of exactly 80 bytes with a finite range, middle and step.
  static bool isValidState(const State& state);

  float unnormalize(const State& state, float value) override;
  float normalize(const State& state, float value) override;
};
