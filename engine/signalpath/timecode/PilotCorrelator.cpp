/*
 * Keeps the newest samples of one channel in a ring and, whenever hop samples have arrived,
 * multiplies them with the cosine and sine tables to get the real and imaginary parts that
 * getPower() combines. process() stops at each correlation, so the caller reads the result and
 * calls again with the rest of the input.
 */
#include "engine/signalpath/timecode/PilotCorrelator.h"

#include <algorithm>
#include <cmath>

#include "engine/signalpath/timecode/HannTable.h"

void PilotCorrelator::buildReference(int pilotBin, float* cosTable, float* sinTable) {
  const float* window = HannTable::getTable(kTaps);
  // Phase step per sample: pilotBin 8 gives 2π/16, one carrier turn every 16 samples.
  const double theta = 2.0 * M_PI * pilotBin / kTaps;
  for (int n = 0; n < kTaps; ++n) {
    const double w = window[n] / static_cast<double>(kTaps);
    cosTable[n] = static_cast<float>(std::cos(n * theta) * w);
    sinTable[n] = static_cast<float>(std::sin(n * theta) * w);
  }
}

PilotCorrelator::PilotCorrelator(const float* cosTable, const float* sinTable) {
  loadTables(cosTable, sinTable);
}

bool PilotCorrelator::process(const float* in, int count, int hop, int* consumed) {
  for (int i = 0; i < count; ++i) {
    _ring[_writeIndex] = in[i];
    _writeIndex = (_writeIndex + 1) % kTaps;
    // The count carries over between calls: with hop 10 and 7 samples already counted, the third
    // new sample triggers the correlation and *consumed is 3.
    if (++_counter < hop)
      continue;
    _counter = 0;
    double re = 0.0, im = 0.0;
    for (int k = 0; k < kTaps; ++k) {
      // After the increment the write index points at the oldest sample, so table entry 0 meets
      // the oldest and the last entry the newest.
      const float x = _ring[(_writeIndex + k) % kTaps];
      re += x * _cos[k];
      im += x * _sin[k];
    }
    _re = re;
    _im = im;
    *consumed = i + 1;
    return true;
  }
  *consumed = count;
  return false;
}

void PilotCorrelator::reset() {
  _ring.fill(0.0f);
  _writeIndex = 0;
  _counter = 0;
  _re = _im = 0.0;
}

void PilotCorrelator::getRing(float* out, int* counter) const {
  for (int k = 0; k < kTaps; ++k)
    out[k] = _ring[(_writeIndex + k) % kTaps];
  *counter = _counter;
}

void PilotCorrelator::setRing(const float* in, int counter) {
  std::copy(in, in + kTaps, _ring.begin());
  _writeIndex = 0;
  _counter = counter;
}

void PilotCorrelator::loadTables(const float* cosTable, const float* sinTable) {
  std::copy(cosTable, cosTable + kTaps, _cos.begin());
  std::copy(sinTable, sinTable + kTaps, _sin.begin());
}

void PilotCorrelator::readTables(float* cosTable, float* sinTable) const {
  std::copy(_cos.begin(), _cos.end(), cosTable);
  std::copy(_sin.begin(), _sin.end(), sinTable);
}
