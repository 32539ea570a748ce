/*
 * Maps between a control's value and its 0 to 1 position along two straight segments that meet at
 * the middle value, position 0.5. Both directions clamp their input and take the limits from the
 * state passed in, and they undo each other while the middle lies strictly between minimum and
 * maximum.
 */
#include "common/state/translators/BiLinearTranslator.h"

#include <cmath>

#include <algorithm>

State BiLinearTranslator::createInitialState(float value, float defaultValue, float minimum, float middle,
                                             float maximum, float step, const char* format) {
  const State base =
      NormalizedFloatTranslator::createInitialState(value, defaultValue, minimum, maximum, step, format, Linear, 4);
  State state(StateType::BiLinear, base.data(), base.size());
  state.write<float>(MiddleOffset, middle);
  return state;
}

bool BiLinearTranslator::isValidState(const State& state) {
  return state.type() == StateType::BiLinear && state.size() == BiLinearStateSize && state.data() &&
         hasFiniteRange(state) && std::isfinite(state.read<float>(MiddleOffset));
}

float BiLinearTranslator::unnormalize(const State& state, float v) {
  const float min = state.read<float>(MinimumOffset);
  const float max = state.read<float>(MaximumOffset);
  const float m = state.read<float>(MiddleOffset);
  v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
  if (v == 0.5f)
    return m;
  // With limits -24, 0 and 12, position 0.75 gives 0 + 12 * 2 * 0.25 = 6.
  if (v > 0.5f)
    return m + (max - m) * 2.0f * (v - 0.5f);
  return min + (m - min) * 2.0f * v;
}

float BiLinearTranslator::normalize(const State& state, float x) {
  const float min = state.read<float>(MinimumOffset);
  const float max = state.read<float>(MaximumOffset);
  const float m = state.read<float>(MiddleOffset);
  x = std::max(min, std::min(max, x));
  float n;
  // Testing for the middle first keeps a half of zero width from dividing by zero, as when the
  // middle equals the maximum.
  if (x == m)
    n = 0.5f;
  else if (x > m)
    n = (x - m) / (2.0f * (max - m)) + 0.5f;
  else
    n = (x - min) / (2.0f * (m - min));
  return n < 0.0f ? 0.0f : (n > 1.0f ? 1.0f : n);
}
