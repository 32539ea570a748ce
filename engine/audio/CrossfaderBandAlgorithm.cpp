/*
 * Resets the shared band state for a new rate and settles the three level glides together.
 */
#include "engine/audio/CrossfaderBandAlgorithm.h"

void CrossfaderBandAlgorithm::setSampleRate(double sampleRate, int) {
  _control.reset();
  _steeredLeft.reset();
  _steeredRight.reset();
  _controlEnvelope.fill(0.0);
  _steeredEnvelope.fill(0.0);
  _clearInverted();
  _bandCoefficients = CrossfaderDsp::bandCoefficients(sampleRate);
  // Shrinks as the rate grows: about 0.00113 at 44.1 kHz.
  _coefficient = 50.0 / sampleRate;
}

void CrossfaderBandAlgorithm::_settleLevels() {
  for (CrossfaderDsp::Glide* glide : {&_directA, &_directB, &_steered})
    glide->settle();
}
