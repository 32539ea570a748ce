/*
 * Turns each input frame into a diffuse tail: both inputs are summed, sent through parallel combs
 * that make the decay, then through all-passes in series that thicken it, and the two sides are
 * mixed by width. The setters store scaled values; update turns them into the coefficients that
 * the combs and the output mix read, so a setter called without apply is not heard until update
 * runs. Buffers and positions persist between calls, so a tail runs on across blocks.
 */
#include "engine/effects/dsp/RevModel.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/core/DenormalCheck.h"

namespace {

// Lengths at 44.1 kHz; the right channel's are kStereoSpread longer.
constexpr int kCombLengths[revmodel::kCombs] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int kAllPassLengths[revmodel::kAllPasses] = {556, 441, 341, 225};
constexpr int kStereoSpread = 23;
constexpr double kReferenceRate = 44100.0;

constexpr float kFixedGain = 0.015f;
constexpr float kScaleRoom = 0.28f;
constexpr float kOffsetRoom = 0.7f;
constexpr float kScaleDamp = 0.4f;
constexpr float kFreezeMode = 0.5f;
// Keeps the combs' feedback paths away from denormals when the input is silent.
constexpr float kReverbAntiDenormal = 1e-30f;

// A zero or denormal float becomes exactly 0.
inline float flush(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return (bits & 0x7f800000u) == 0 ? 0.0f : value;
}

// Truncates, so 1116 at 48 kHz gives 1214. The floor of 1 keeps index 0 valid, since process reads
// the buffer before it tests the length.
int scaledLength(double sampleRate, int length) {
  const int scaled = static_cast<int>(sampleRate * length / kReferenceRate);
  return scaled > 0 ? scaled : 1;
}

}  // namespace

// The output is what was written length calls ago; a low-passed copy of it goes back in with the
// new input. damp1 and damp2 add up to 1, so the filter does not raise the loop gain above
// feedback.
inline float revmodel::Comb::process(float input) {
  const float output = flush(buffer[index]);
  store = flush(output * damp2 + store * damp1);
  buffer[index] = input + store * feedback;
  if (++index >= length)
    index = 0;
  return output;
}

inline float revmodel::AllPass::process(float input) {
  const float buffered = flush(buffer[index]);
  const float output = buffered - input;
  buffer[index] = input + buffered * feedback;
  if (++index >= length)
    index = 0;
  return output;
}

revmodel::revmodel(double sampleRate) {
  for (int i = 0; i < kCombs; ++i) {
    _combsL[i].length = scaledLength(sampleRate, kCombLengths[i]);
    _combsR[i].length = scaledLength(sampleRate, kCombLengths[i] + kStereoSpread);
    for (Comb* comb : {&_combsL[i], &_combsR[i]})
      comb->buffer = std::make_unique<float[]>(comb->length);
  }
  for (int i = 0; i < kAllPasses; ++i) {
    _allPassesL[i].length = scaledLength(sampleRate, kAllPassLengths[i]);
    _allPassesR[i].length = scaledLength(sampleRate, kAllPassLengths[i] + kStereoSpread);
    for (AllPass* allPass : {&_allPassesL[i], &_allPassesR[i]})
      allPass->buffer = std::make_unique<float[]>(allPass->length);
  }
  // The combs start with feedback 0; without this call the default room size and damping would not
  // reach them.
  update();
  clear();
}

void revmodel::setRoomSize(float value, bool apply) {
  // An input of 0 to 1 maps to a feedback of 0.7 to 0.98, below 1, so the tail decays.
  _roomSize = value * kScaleRoom + kOffsetRoom;
  if (apply)
    update();
}

void revmodel::setDamping(float value, bool apply) {
  _damping = value * kScaleDamp;
  if (apply)
    update();
}

void revmodel::setWidth(float value, bool apply) {
  _width = value;
  if (apply)
    update();
}

void revmodel::setMode(float value, bool apply) {
  _mode = value;
  if (apply)
    update();
}

void revmodel::update() {
  // With _wet at 1, width 1 gives 1 and 0, each side its own tail; width 0 gives 0.5 and 0.5, the
  // same mix on both.
  _wet1 = _wet * (_width + 1.0f) / 2.0f;
  _wet2 = _wet * (1.0f - _width) / 2.0f;
  if (_mode >= kFreezeMode) {
    _roomSizeInUse = 1.0f;
    _dampingInUse = 0.0f;
    _gain = 0.0f;
  } else {
    _roomSizeInUse = _roomSize;
    _dampingInUse = _damping;
    _gain = kFixedGain;
  }
  for (std::array<Comb, kCombs>* combs : {&_combsL, &_combsR})
    for (Comb& comb : *combs) {
      comb.feedback = _roomSizeInUse;
      comb.damp1 = _dampingInUse;
      comb.damp2 = 1.0f - _dampingInUse;
    }
}

void revmodel::clear() {
  if (_mode >= kFreezeMode)
    return;
  for (std::array<Comb, kCombs>* combs : {&_combsL, &_combsR})
    for (Comb& comb : *combs)
      std::fill(comb.buffer.get(), comb.buffer.get() + comb.length, 0.0f);
  for (std::array<AllPass, kAllPasses>* allPasses : {&_allPassesL, &_allPassesR})
    for (AllPass& allPass : *allPasses)
      std::fill(allPass.buffer.get(), allPass.buffer.get() + allPass.length, 0.0f);
}

void revmodel::process(const float* inL, const float* inR, float* outL, float* outR, int count) {
  for (int i = 0; i < count; ++i) {
    const float input = (inL[i] + inR[i]) * _gain + kReverbAntiDenormal;
    float accL = 0.0f, accR = 0.0f;
    for (int c = 0; c < kCombs; ++c) {
      accL += _combsL[c].process(input);
      accR += _combsR[c].process(input);
    }
    for (int a = 0; a < kAllPasses; ++a) {
      accL = _allPassesL[a].process(accL);
      accR = _allPassesR[a].process(accR);
    }
    // Both sides are finished before either output is written, because each output mixes the two.
    outL[i] = accL * _wet1 + accR * _wet2 + inL[i] * _dry;
    outR[i] = accR * _wet1 + accL * _wet2 + inR[i] * _dry;
    VELK_DENORMAL_CHECK();
  }
}
