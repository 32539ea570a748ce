/*
 * Turns a record position into stereo samples. The position's frame number becomes a code word,
 * the trellis encoder turns that into symbols, and these set each carrier's amplitudes and phases,
 * which sampleAt sums with the speed carrier. The carriers are cached for one frame and rebuilt
 * when the position enters another; setters that change the signal reset the cached frame to −1,
 * which no position from 0 on can match.
 */
#include "TimecodeGenerator.h"

#include <cmath>

#include "TrellisEncoder.h"
#include "engine/signalpath/timecode/TimecodeBits.h"

namespace {

// Left/right amplitude ratios of the level symbols +1 and −1 (0 is an equal level).
constexpr double kLevelRatio = 1.5;

unsigned parityOf(unsigned word) {
  unsigned parity = 0;
  for (; word; word >>= 1)
    parity ^= word & 1u;
  return parity;
}

// The point count is tested first, so a 16-point generation gets its code whatever its trellis
// kind.
TrellisCode codeFor(const TimecodeGeneration& g) {
  if (g.points == 16)
    return TrellisCode::qam16States();
  if (g.trellisKind == 3)
    return TrellisCode::psk8States();
  if (g.trellisKind == 4)
    return TrellisCode::psk16States();
  return TrellisCode::tableDriven();
}

// Levels (v0, v1) whose symbol (v0 − v1, −(v0 + v1)) points at 8-PSK point k.
constexpr int kLevelPairs[8][2] = {{1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}};
// Levels (v2, v5) whose symbol (v2 − v5, v2 + v5) points at 8-PSK point k.
constexpr int kRotatedPairs[8][2] = {{1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}};

// Level 1 gives 1.5, −1 gives its reciprocal 0.667, and 0 gives equal channels.
double ratioOfLevel(int level) {
  return level > 0 ? kLevelRatio : level < 0 ? 1.0 / kLevelRatio : 1.0;
}

}  // namespace

TimecodeGenerator::TimecodeGenerator(int generation)
    : _generation(TimecodeGeneration::get(generation)),
      _code(codeFor(_generation)),
      _levels(_generation.points == 8 && _generation.trellisKind == 5),
      _carriers(_generation.carrierCount) {}

// Undoes the decoder's bit steps, so their order here matters: parity, reversal, interleaving,
// inversion.
unsigned TimecodeGenerator::rawWord(unsigned position) const {
  const TimecodeGeneration& g = _generation;
  const int n = g.codeBits;
  unsigned w = position;
  // The appended bit makes the number of ones even: 5 (101) becomes 1010, 7 (111) becomes 1111.
  // Breaking parity flips just that bit.
  if (g.parity)
    w = (w << 1) | (parityOf(w) ^ (_brokenParity ? 1u : 0u));
  if (g.bitReverse)
    reverseBits(&w, &w, 1, n);
  if (g.deinterleave) {
    // The inverse of the decoder's de-interleaving: raw bit k is the word's bit where k lands.
    const int half = (n + 1) / 2;
    unsigned raw = 0;
    for (int k = 0; k < n; ++k) {
      // For n = 5, half is 3 and raw bits 0 to 4 come from word bits 0, 3, 1, 4, 2.
      const int to = k % 2 == 0 ? k / 2 : half + (k - 1) / 2;
      raw |= ((w >> to) & 1u) << k;
    }
    w = raw;
  }
  // The mask clears the bits above n that the complement sets.
  if (g.invert)
    w = ~w & ((1u << n) - 1u);
  return w;
}

void TimecodeGenerator::symbols(unsigned position, std::vector<double>& symbolsI, std::vector<double>& symbolsQ) const {
  const TimecodeGeneration& g = _generation;
  // Level generations carry three extra symbols: one before the carriers' phase symbols and two
  // after them.
  const int count = g.carrierCount + (_levels ? 3 : 0);
  symbolsI.assign(count, 0.0);
  symbolsQ.assign(count, 0.0);
  encodeTrellis(_code, rawWord(position), count, g.tailSymbols, symbolsI.data(), symbolsQ.data());
}

void TimecodeGenerator::_prepareFrame(long frame) {
  const TimecodeGeneration& g = _generation;
  std::vector<double> si, sq;
  symbols(static_cast<unsigned>(frame), si, sq);
  // Level symbols: carriers 0/1, 2/5 (with 3/4 fixed so that no rotation applies) and 7/6.
  int level[8] = {};
  if (_levels) {
    auto pointOf = [&](int t) {
      const double angle = std::atan2(sq[t], si[t]);
      // The mask wraps negative angles: −45° rounds to −1 and becomes point 7.
      return static_cast<int>(std::lround(angle / (M_PI / 4))) & 7;
    };
    const int p0 = pointOf(0), p9 = pointOf(g.carrierCount + 1), p10 = pointOf(g.carrierCount + 2);
    level[0] = kLevelPairs[p0][0];
    level[1] = kLevelPairs[p0][1];
    level[2] = kRotatedPairs[p9][0];
    level[5] = kRotatedPairs[p9][1];
    level[3] = 1;
    level[4] = -1;
    level[7] = kLevelPairs[p10][0];
    level[6] = kLevelPairs[p10][1];
  }
  for (int i = 0; i < g.carrierCount; ++i) {
    Carrier& c = _carriers[i];
    // Bins are assigned from the end of the table, so carrier 0 gets the last entry.
    c.bin = g.carrierBins[g.carrierCount - 1 - i];
    c.pilot = c.bin == g.pilotBin;
    // Symbol 0 holds levels in this mode, so phase symbols start at 1.
    const int t = _levels ? i + 1 : i;
    double ratio = 1.0;
    if (g.points == 16) {
      // The symbol's magnitude becomes the left/right ratio, inverted on odd carriers.
      const double magnitude = std::hypot(si[t], sq[t]);
      ratio = i % 2 == 0 ? magnitude : 1.0 / magnitude;
    } else if (_levels) {
      ratio = ratioOfLevel(level[i]);
    }
    // Splitting the ratio by its square root keeps the product of both amplitudes constant: 1.5
    // gives 1.225 and 0.816 times the data amplitude.
    c.leftAmplitude = _dataAmplitude * std::sqrt(ratio);
    c.rightAmplitude = _dataAmplitude / std::sqrt(ratio);
    // A phase that changes from frame to frame keeps the carriers from adding up in step.
    c.leftPhase = 2.0 * M_PI * ((3 * i + 5 * frame) % 8) / 8.0;
    // Left minus right phase is therefore the symbol's angle, whatever the left phase is.
    c.rightPhase = c.leftPhase - std::atan2(sq[t], si[t]);
  }
  _preparedFrame = frame;
}

void TimecodeGenerator::sampleAt(double position, float* left, float* right) {
  if (position < 0.0) {
    *left = *right = 0.0f;
    return;
  }
  const int n = _generation.frameLength;
  const long frame = static_cast<long>(std::floor(position / n));
  if (frame != _preparedFrame)
    _prepareFrame(frame);
  // Cycles per frame: each carrier is periodic in the frame.
  const double x = (position - static_cast<double>(frame) * n) / n;
  // Rounded to whole cycles so the carrier joins up at frame borders: 689.0625 Hz over 512 samples
  // is 8.
  const double speedBin = std::lround(_generation.speedCarrierHz() * n / kNominalRate);
  double l = kSpeedAmplitude * std::cos(2.0 * M_PI * speedBin * x);
  double r = kSpeedAmplitude * std::sin(2.0 * M_PI * speedBin * x);
  for (const Carrier& c : _carriers) {
    // The pilot's envelope is 0 at the frame's edges and 2 in its middle.
    const double envelope = c.pilot ? 1.0 - std::cos(2.0 * M_PI * x) : 1.0;
    const double angle = 2.0 * M_PI * c.bin * x;
    l += envelope * c.leftAmplitude * std::cos(angle + c.leftPhase);
    r += envelope * c.rightAmplitude * std::cos(angle + c.rightPhase);
  }
  *left = static_cast<float>(l);
  *right = static_cast<float>(r);
}

double TimecodeGenerator::render(float* left, float* right, int frames, double position, double speed,
                                 double sampleRate) {
  // At speed 1 and 48000 Hz each output sample advances 0.91875 nominal samples; a negative speed
  // steps backwards.
  const double step = speed * kNominalRate / sampleRate;
  for (int i = 0; i < frames; ++i) {
    sampleAt(position, left + i, right + i);
    position += step;
  }
  return position;
}
