/*
 * Turns control audio and its measured speeds into absolute positions, one result per hop. decode
 * brings each hop to the nominal rate, stores it in the history after the first decimator and runs
 * the second decimator's output through the pilot correlators and peak finders. When a peak
 * completes a frame, _decodeFrame fetches the matching stretch of history, transforms it, lets
 * _formSymbols make points from the carriers and has the trellis decoder turn them into a word.
 * Accepted words set _position; between them it moves on by speed. _travel, _lag and _direction
 * tie these stages together across calls.
 */
#include "engine/signalpath/timecode/TimecodeDetector.h"

#include <algorithm>
#include <cmath>

#include "engine/signalpath/timecode/TimecodeBits.h"

namespace {

constexpr int kFftLength = Fft256::kLength;
constexpr int kNoCode = -32767;
constexpr double kNoError = 10000.0;

// The table-driven decoder gets its tables the way its constructor takes them.
TrellisDecoder tableDrivenDecoder() {
  const TrellisCode code = TrellisCode::tableDriven();
  return TrellisDecoder(static_cast<int>(code.pointI.size()), code.states, code.branches, code.pointI.data(),
                        code.pointQ.data(), code.pointOf.data(), code.nextState.data());
}

// The tiny addend keeps the divisor above zero, so a silent carrier gives the point (0, 0).
double unitLength(double x, double y) {
  return std::sqrt(x * x + y * y) + 1e-16;
}

// A carrier's level symbol from the ratio of its left and right amplitudes: −1 below 0.8, +1 above 1.2,
// a steep ramp in between.
double levelOf(double ratio) {
  // The three pieces meet: at 1.2 both sides give 1.0, at 0.8 both give −1.0, and equal amplitudes
  // give 0.
  if (ratio > 1.2)
    return 0.0625 * ratio + 0.925;
  if (ratio > 0.8)
    return 5.0 * ratio - 5.0;
  return 0.0625 * ratio - 1.05;
}

}  // namespace

TimecodeDetector::TimecodeDetector(int frameLength, const float* window, const float* cosTable, const float* sinTable,
                                   int blockLimit, double speedLow, double speedHigh, int points, int trellisKind,
                                   int tailSymbols, int codeBits, int slots, int carrierCount, const int* carrierBins,
                                   double nominalRate)
    : _history((slots + 8) * kFftLength),
      _correlatorLeft(cosTable, sinTable),
      _correlatorRight(cosTable, sinTable),
      _peakLeft(slots),
      _peakRight(slots),
      _trellis(tableDrivenDecoder()),
      _speedLow(speedLow),
      _speedHigh(speedHigh),
      _blockLimit(blockLimit),
      _frameLength(frameLength),
      _tailSymbols(tailSymbols),
      _codeBits(codeBits),
      _resampleCapacity(static_cast<int>(std::ceil(speedHigh * blockLimit))),
      _framesPerSample(1.0 / frameLength),
      _slots(slots),
      _resampledLeft(_resampleCapacity),
      _resampledRight(_resampleCapacity),
      _nominalRate(nominalRate) {
  std::copy(window, window + kFftLength, _window.begin());
  setModulation(points, trellisKind);
  setCarrierBins(carrierCount, carrierBins);
  reset();
}

// Forgets the signal but not the place: _position, _travel and _decodeError stay, so the position
// can count on from the speed alone. decode sets _direction itself after the call.
void TimecodeDetector::reset() {
  _history.clear();
  _correlatorLeft.reset();
  _correlatorRight.reset();
  _peakLeft.reset();
  _peakRight.reset();
  _resampler.reset();
  _decimatorA.reset();
  _decimatorB.reset();
  _codeMedian.reset();
  _codeAnchors.fill(0.0);
  _lag = 0;
}

// Stores position minus travel, so that adding a later _travel tells where the record has got to
// since: position 100 at travel 40 is kept as 60 and reads 103 at travel 43. The anchors shift
// with each word given to the median, newest at index 0.
int TimecodeDetector::_pushCode(int word, double position) {
  int median = 0;
  _codeMedian.process(&word, &median, nullptr, 1);
  _codeAnchors[2] = _codeAnchors[1];
  _codeAnchors[1] = _codeAnchors[0];
  _codeAnchors[0] = position - _travel;
  return median;
}

void TimecodeDetector::setReferenceTables(const float* cosTable, const float* sinTable) {
  _correlatorLeft.loadTables(cosTable, sinTable);
  _correlatorRight.loadTables(cosTable, sinTable);
}

void TimecodeDetector::setThresholds(double value, int index) {
  if (index == 0 || index == 1)
    _thresholds[index] = value;
}

void TimecodeDetector::setCarrierBins(int count, const int* bins) {
  _carrierCount = std::clamp(count, 0, kMaxCarriers);
  std::copy(bins, bins + _carrierCount, _carrierBins.begin());
}

// A pair not listed here leaves no decoder; _decodeFrame then rejects each frame and the position
// only moves by speed.
void TimecodeDetector::setModulation(int points, int trellisKind) {
  _points = points;
  _trellisKind = trellisKind;
  if (points == 8 && trellisKind == 3)
    _symbolDecoder = &_tcm8Psk8;
  else if (points == 8 && trellisKind == 4)
    _symbolDecoder = &_tcm8Psk16;
  else if (points == 16 && trellisKind == 4)
    _symbolDecoder = &_tcm16Qam;
  else if (points == 8 && trellisKind == 5)
    _symbolDecoder = &_trellis;
  else
    _symbolDecoder = nullptr;
}

void TimecodeDetector::setFrameLength(int samples) {
  _frameLength = samples;
  _framesPerSample = 1.0 / samples;
}

void TimecodeDetector::setSpeedWindow(double low, double high) {
  _speedLow = low;
  _speedHigh = high;
}

int TimecodeDetector::decode(const float* left, const float* right, int frames, const double* speeds,
                             const int* spreads, int speedCount, int hopLength, int correlatorHop, double* symbolsI,
                             double* symbolsQ, int* framesDecoded, int* codes, double* errors, double* positions,
                             int* hopsDone, double sampleRate) {
  const int hop = std::min(hopLength, _blockLimit);
  if (frames > speedCount * hop)
    return -1;
  // Without a sample rate no hop is in range and the position stands still.
  const bool rated = sampleRate > 0.0;
  const double ratio = rated ? _nominalRate / sampleRate : 0.0;
  // The pilot path runs behind a second decimator, so a correlator hop is half as many samples
  // there: 32 becomes 16.
  const int correlationHop = correlatorHop / 2;
  int consumed = 0;
  int j = 0;
  *framesDecoded = 0;
  while (consumed < frames && j < speedCount) {
    const int len = std::min(frames - consumed, hop);
    bool got = false;
    const double s = speeds[j];
    const bool forward = s >= 0.0;
    const double a = std::fabs(ratio * s);
    // Written so that a speed that is not a number is out of range too.
    const bool inRange = rated && a >= _speedLow && a <= _speedHigh && spreads[j] <= _maxSpread;
    // An unusable hop drops its input and clears the signal once; further ones find _direction at
    // 0 and skip the reset.
    if (!inRange) {
      if (_direction != 0)
        reset();
      _direction = 0;
      consumed += len;
    } else {
      if ((_direction > 0 && !forward) || (_direction < 0 && forward)) {
        reset();
        _direction = 0;
      }
      if (_direction == 0)
        _direction = forward ? 1 : -1;
      // Back to the nominal rate: the carriers return to their nominal frequencies.
      int taken = len;
      int produced = _resampleCapacity;
      _resampler.process(left + consumed, right + consumed, _resampledLeft.data(), _resampledRight.data(), &taken,
                         &produced, 1.0 / a);
      consumed += len;
      float* resampledLeft = _resampledLeft.data();
      float* resampledRight = _resampledRight.data();
      int historyPairs = 0;
      _decimatorA.process(resampledLeft, resampledRight, resampledLeft, resampledRight, produced, &historyPairs);
      _history.write(resampledLeft, resampledRight, historyPairs);
      // _lag counts history pairs the correlators have not reached yet; one pilot pair accounts
      // for two of them, hence the subtraction of 2 · piece below.
      _lag += historyPairs;
      int pilotPairs = 0;
      _decimatorB.process(resampledLeft, resampledRight, resampledLeft, resampledRight, historyPairs, &pilotPairs);
      for (int at = 0; at < pilotPairs;) {
        int piece = 0;
        int pieceRight = 0;
        const bool due = _correlatorLeft.process(resampledLeft + at, pilotPairs - at, correlationHop, &piece);
        _correlatorRight.process(resampledRight + at, pilotPairs - at, correlationHop, &pieceRight);
        at += piece;
        _lag -= 2 * piece;
        if (!due)
          continue;
        const bool frameDone =
            _peakLeft.push(_correlatorLeft.getPower(), &_peakSlotLeft, &_peakPowerLeft, &_frameFractionLeft);
        _peakRight.push(_correlatorRight.getPower(), &_peakSlotRight, &_peakPowerRight, &_frameFractionRight);
        if (!frameDone)
          continue;
        // The magnitude starts at 1 and grows by one per completed frame up to 3, so decoding
        // begins with the second frame after a start or turn.
        _direction = forward ? std::min(_direction + 1, 3) : std::max(_direction - 1, -3);
        // The call stands left of the or: with got first, a second frame in the same hop would not
        // be decoded.
        if (_direction == 3 || _direction == -3)
          got = _decodeFrame(forward, correlatorHop, symbolsI, symbolsQ, framesDecoded, codes + j, errors + j) || got;
      }
    }
    // len input samples times ratio are samples at the nominal rate. With ratio 1, 512 samples, a
    // frame length of 1024 and speed −0.5 the position moves by −0.25 frame.
    const double moved = len * ratio * _framesPerSample * s;
    _travel += moved;
    // A decoded frame's position already includes the way since its peak. A negative _position
    // means none is held, and it stays unmoved until a frame sets it.
    if (!got && _position >= 0.0)
      _position += moved;
    positions[j] = _position >= 0.0 ? _position : -1.0;
    if (!got) {
      codes[j] = kNoCode;
      errors[j] = kNoError;
    }
    ++j;
  }
  *hopsDone = j;
  return 0;
}

// Makes each carrier's phase difference between left and right into a point, which drops the level
// both channels share. Carriers are taken from the last bin to the first. In level mode three more
// symbols surround them: with 8 carriers they take slots 0, 9 and 10.
void TimecodeDetector::_formSymbols(bool forward, double* symbolsI, double* symbolsQ) {
  const bool levels = _points == 8 && _trellisKind == 5;
  const int first = levels ? 1 : 0;
  std::array<double, kMaxCarriers> level{};
  for (int i = 0; i < _carrierCount; ++i) {
    const int b = _carrierBins[_carrierCount - 1 - i] & (kFftLength - 1);
    const int m = (kFftLength - b) & (kFftLength - 1);
    // Split the spectrum of left + j·right into the left (sR + j·dI)/2 and right (sI − j·dR)/2 spectra.
    const double sR = _spectrumRe[b] + _spectrumRe[m];
    const double dR = _spectrumRe[b] - _spectrumRe[m];
    const double sI = _spectrumIm[b] + _spectrumIm[m];
    const double dI = _spectrumIm[b] - _spectrumIm[m];
    // 4·L·conj(R): the phase of left against right.
    const double x = sR * sI - dI * dR;
    const double y = dI * sI + dR * sR;
    const double leftOverRight = std::sqrt(sR * sR + dI * dI) / (std::sqrt(sI * sI + dR * dR) + 1e-16);
    double gain = 1.0;
    if (_points == 16 && _ratioAmplitude)
      gain = i % 2 == 0 ? leftOverRight : 1.0 / (leftOverRight + 1e-16);
    if (levels)
      level[i] = levelOf(leftOverRight);
    const double norm = unitLength(x, y);
    symbolsI[first + i] = x * gain / norm;
    // Played backwards, the phase difference is mirrored, so Q changes sign to fit the same
    // constellation.
    symbolsQ[first + i] = (forward ? 1.0 : -1.0) * y * gain / norm;
  }
  if (!levels)
    return;
  // Three symbols from the carriers' levels; the direction does not mirror them.
  const double n0 = unitLength(level[0] - level[1], -(level[0] + level[1]));
  symbolsI[0] = (level[0] - level[1]) / n0;
  symbolsQ[0] = -(level[0] + level[1]) / n0;
  const double n9 = unitLength(level[2] - level[5], level[2] + level[5]);
  const double a = (level[2] - level[5]) / n9;
  const double b = (level[2] + level[5]) / n9;
  // The sign of level 4 minus level 3 decides whether the point is turned by 45 degrees: (1, 0)
  // becomes (0.707, 0.707).
  if ((level[4] - level[3]) / 2.0 > 0.0) {
    symbolsI[_carrierCount + 1] = (a - b) / M_SQRT2;
    symbolsQ[_carrierCount + 1] = (a + b) / M_SQRT2;
  } else {
    symbolsI[_carrierCount + 1] = a;
    symbolsQ[_carrierCount + 1] = b;
  }
  const double n10 = unitLength(level[7] - level[6], -(level[6] + level[7]));
  symbolsI[_carrierCount + 2] = (level[7] - level[6]) / n10;
  symbolsQ[_carrierCount + 2] = -(level[6] + level[7]) / n10;
}

// Returns true only when it has set _position; with a decoder selected, _decodeError and the code
// are updated for rejected frames too.
bool TimecodeDetector::_decodeFrame(bool forward, int correlatorHop, double* symbolsI, double* symbolsQ,
                                    int* framesDecoded, int* code, double* error) {
  if (!_symbolDecoder)
    return false;
  // The 256 history samples that end where the pilot peaked (a tie takes the right channel). The
  // fraction of a frame since then belongs to the same channel's slot: the two channels can peak in
  // neighbouring slots when the peak falls between two.
  const bool leftPeak = _peakPowerLeft > _peakPowerRight;
  const int slot = leftPeak ? _peakSlotLeft : _peakSlotRight;
  const double f = leftPeak ? _frameFractionLeft : _frameFractionRight;
  const int length = _history.getLength();
  // Counts back from the newest sample: past _lag, the slots after the peak and the window itself.
  // With length 4096, 8 slots, slot 5, hop 32 and lag 10 the offset is 4096 − 64 − 256 − 10 =
  // 3766.
  int offset = length - (_slots - 1 - slot) * correlatorHop - kFftLength - _lag;
  while (offset < 0)
    offset += length;
  _history.read(_frameLeft.data(), _frameRight.data(), kFftLength, offset);
  for (int n = 0; n < kFftLength; ++n) {
    _fftBuffer[2 * n] = _frameLeft[n] * _window[n];
    _fftBuffer[2 * n + 1] = _frameRight[n] * _window[n];
  }
  _fft.forward(_fftBuffer.data());
  for (int k = 0; k < kFftLength; ++k) {
    _spectrumRe[k] = _fftBuffer[2 * k];
    _spectrumIm[k] = _fftBuffer[2 * k + 1];
  }

  const bool levels = _points == 8 && _trellisKind == 5;
  const int symbolCount = _carrierCount + (levels ? 3 : 0);
  double* frameI = symbolsI + *framesDecoded * _carrierCount;
  double* frameQ = symbolsQ + *framesDecoded * _carrierCount;
  _formSymbols(forward, frameI, frameQ);
  unsigned w =
      _symbolDecoder->decode(frameI, frameQ, symbolCount, _tailSymbols, _stateMetrics.data(), _stateSurvivors.data());
  const double e = _stateMetrics[0];
  ++*framesDecoded;

  // The order counts: deinterleaving and reversal settle which bit ends up as bit 0, the parity
  // bit that is dropped from the word.
  if (_invert)
    w = ~w;
  if (_deinterleave)
    deinterleaveBits(&w, &w, 1, _codeBits);
  if (_bitReverse)
    reverseBits(&w, &w, 1, _codeBits);
  unsigned check = 0;
  if (_parity) {
    checkParity(&w, &check, 1, _codeBits);
    w >>= 1;
  }

  *error = e;
  _decodeError = 0.1 * e + 0.9 * _decodeError;
  *code = static_cast<int>(w);
  // A failed parity check returns before _pushCode, so the word reaches neither the median nor the
  // anchors.
  if (check != 0)
    return false;
  if (e <= _thresholds[0]) {
    // Word 500 with f = 0.25 gives 501.25 forwards and 499.75 backwards.
    _position = forward ? w + 1.0 + f : w - f;
    _pushCode(static_cast<int>(w), _position);
    return true;
  }
  if (e <= _thresholds[1]) {
    const int median = _pushCode(static_cast<int>(w), forward ? w + 1.0 + f : w - f);
    if (_codeMedian.samplesSeen() < 3)
      return false;
    // The median is one of the last three words received, perhaps a few frames ago: the position
    // counts on from that word's own position by the way the record has travelled since.
    std::array<int, 3> window{};
    _codeMedian.getWindow(window.data());
    // After the words 70, 71 and 900 the median is 71, one word back, so _codeAnchors[1] applies.
    // window and _codeAnchors must share their order for this index to fit.
    const int at = static_cast<int>(std::find(window.begin(), window.end(), median) - window.begin());
    _position = _codeAnchors[at] + _travel;
    return true;
  }
  return false;
}
