#include "engine/signalpath/timecode/TimecodeDecoder.h"

#include <algorithm>
#include <cmath>

#include "engine/signalpath/timecode/HannTable.h"
#include "engine/signalpath/timecode/TimecodeGeneration.h"

namespace {

constexpr double kNominalRate = 44100.0;
constexpr int kMinInputCapacity = 2048;
// Input frames per speed value in every generation, and the pilot correlators' hop.
constexpr int kHopFrames = 32;
// The delay line's largest length (generations 0 to 2).
constexpr int kMaxDelay = 256;
constexpr int kInitialDelay = 128;
constexpr double kDecodeErrorCap = 2.49;
constexpr int kTimingSlots = 8;
constexpr int kBlockLimit = 768;

// Frames a block can complete: at most 2.5 times its length at the nominal rate, in frames of at
// least 256 samples, plus one already under way.
int symbolCapacity(int inputCapacity) {
  const int frames = (inputCapacity * 5 / 2) / 256 + 2;
  return std::max(704, frames * TimecodeDetector::kMaxSymbols);
}

// A sample that is not a number or infinite would stay in the filters' memories for good and take
// speed and quality with it: it counts as silence.
void copyAsSilenceWhereNotFinite(const float* in, float* out, int count) {
  for (int i = 0; i < count; ++i)
    out[i] = std::isfinite(in[i]) ? in[i] : 0.0f;
}

}  // namespace

std::unique_ptr<TimecodeDecoder> TimecodeDecoder::create(int maxBlockFrames, double sampleRate) {
  return std::unique_ptr<TimecodeDecoder>(new TimecodeDecoder(maxBlockFrames, sampleRate));
}

TimecodeDecoder::TimecodeDecoder(int maxBlockFrames, double sampleRate)
    : _desired{0, 0, -30.0, 2.0, true, sampleRate},
      _handover(_desired),
      _applied(_desired),
      _inputCapacity(std::max(maxBlockFrames, kMinInputCapacity)),
      _tracker(kNominalRate, 32, 1, true, 0.125),
      _delayLine(kMaxDelay),
      _speeds(_inputCapacity / kHopFrames + 2),
      _qualities(_speeds.size()),
      _peakSpreads(_speeds.size()),
      _inputLeft(_inputCapacity),
      _inputRight(_inputCapacity),
      _delayedLeft(_inputCapacity),
      _delayedRight(_inputCapacity),
      _symbolsI(symbolCapacity(_inputCapacity)),
      _symbolsQ(_symbolsI.size()),
      _codeWords(_speeds.size()),
      _frameErrors(_speeds.size()),
      _positions(_speeds.size()) {
  // After creation the detector is set up as for generation 0, the tracker keeps its constructor's
  // hop and corner, and the delay line holds 128 pairs.
  const TimecodeGeneration& g = TimecodeGeneration::get(0);
  PilotCorrelator::buildReference(g.pilotBin, _pilotCos.data(), _pilotSin.data());
  std::copy(g.carrierBins.begin(), g.carrierBins.begin() + g.carrierCount, _carrierBins.begin());
  _detector =
      std::make_unique<TimecodeDetector>(g.frameLength, HannTable::getTable(256), _pilotCos.data(), _pilotSin.data(),
                                         kBlockLimit, g.speedLow, g.speedHigh, g.points, g.trellisKind, g.tailSymbols,
                                         g.codeBits, kTimingSlots, g.carrierCount, _carrierBins.data(), kNominalRate);
  _detector->setThresholds(g.strictThreshold, 0);
  _detector->setThresholds(g.looseThreshold, 1);
  _tracker.setLowBandGain(0.0001);
  _tracker.setCornerFrequency(60.0);
  _tracker.setThreshold(_applied.thresholdDb);
  _tracker.setQualitySlope(_applied.qualitySlope);
  _delayLine.restart(kInitialDelay);
}

TimecodeDecoder::~TimecodeDecoder() = default;

// ---- settings ---------------------------------------------------------------------------------------------

void TimecodeDecoder::setSampleRate(double hz) {
  _desired.sampleRate = hz;
  _handover.publish(_desired);
}

void TimecodeDecoder::setThreshold(double decibels) {
  _desired.thresholdDb = decibels;
  _handover.publish(_desired);
}

void TimecodeDecoder::setQualitySlope(double slope) {
  _desired.qualitySlope = slope;
  _handover.publish(_desired);
}

void TimecodeDecoder::setEnabled(bool enabled) {
  _desired.enabled = enabled;
  _handover.publish(_desired);
}

void TimecodeDecoder::setGeneration(int generation) {
  if (generation < 0 || generation >= TimecodeGeneration::kCount)
    return;
  _desired.generation = generation;
  ++_desired.generationRequests;
  _handover.publish(_desired);
}

void TimecodeDecoder::_applySettings() {
  TimecodeDecoderSettings next;
  if (!_handover.take(next))
    return;
  if (next.generationRequests != _applied.generationRequests)
    _applyGeneration(next.generation);
  _tracker.setThreshold(next.thresholdDb);
  _tracker.setQualitySlope(next.qualitySlope);
  _applied = next;
}

void TimecodeDecoder::_applyGeneration(int generation) {
  const TimecodeGeneration& g = TimecodeGeneration::get(generation);
  _delayLine.restart(g.delay);

  _tracker.configure(g.trackerStages, g.trackerHop, g.smoothing, g.aligned);
  _tracker.setSpeedScale(g.speedScale);
  _tracker.setCornerFrequency(g.cornerHz);
  if (generation == 7 || generation == 8)
    _tracker.setLowBandGain(0.0001);
  _tracker.reset();

  PilotCorrelator::buildReference(g.pilotBin, _pilotCos.data(), _pilotSin.data());
  _carrierBins.fill(0);
  std::copy(g.carrierBins.begin(), g.carrierBins.begin() + g.carrierCount, _carrierBins.begin());

  // The detector keeps its signal memory; the new tables apply from its next frame.
  TimecodeDetector& d = *_detector;
  d.setReferenceTables(_pilotCos.data(), _pilotSin.data());
  d.setBitReverse(g.bitReverse);
  d.setInvert(g.invert);
  d.setDeinterleave(g.deinterleave);
  d.setCarrierBins(g.carrierCount, _carrierBins.data());
  d.setTailSymbols(g.tailSymbols);
  d.setCodeBits(g.codeBits);
  if (g.ratioAmplitude >= 0)
    d.setRatioAmplitude(g.ratioAmplitude != 0);
  d.setModulation(g.points, g.trellisKind);
  d.setParity(g.parity);
  d.setDecimatorStages(g.decimatorStages);
  d.setFrameLength(g.frameLength);
  d.setThresholds(g.strictThreshold, 0);
  d.setThresholds(g.looseThreshold, 1);
  d.setSpeedWindow(g.speedLow, g.speedHigh);
  d.setMaxTrackerState(g.maxSpread);
}

// ---- audio thread -----------------------------------------------------------------------------------------

void TimecodeDecoder::process(const float* left, const float* right, int frames, double* speedOut, double* qualityOut,
                              double* positionOut, int* count) {
  _applySettings();
  if (frames < 0 || frames > _inputCapacity) {
    *count = 0;
    return;
  }
  copyAsSilenceWhereNotFinite(left, _inputLeft.data(), frames);
  copyAsSilenceWhereNotFinite(right, _inputRight.data(), frames);
  // The detector's input lines up with the speeds the tracker measures around it.
  _delayLine.exchange(_inputLeft.data(), _inputRight.data(), _delayedLeft.data(), _delayedRight.data(), frames);

  int hops = 0;
  _tracker.process(_inputLeft.data(), _inputRight.data(), frames, _speeds.data(), _qualities.data(),
                   _peakSpreads.data(), &hops, _applied.sampleRate);
  // A block without a completed hop repeats the previous block's values at index 0.
  if (hops == 0)
    hops = 1;
  *count = std::min(hops, *count);

  if (_applied.enabled && *count > 0) {
    _speeds[hops] = _speeds[hops - 1];
    _peakSpreads[hops] = _peakSpreads[hops - 1];
    const int hopLength = _tracker.getHop() << _tracker.getStages();
    int framesDecoded = 0;
    int done = 0;
    if (_detector->decode(_delayedLeft.data(), _delayedRight.data(), frames, _speeds.data(), _peakSpreads.data(),
                          hops + 1, hopLength, kHopFrames, _symbolsI.data(), _symbolsQ.data(), &framesDecoded,
                          _codeWords.data(), _frameErrors.data(), _positions.data(), &done, _applied.sampleRate) != 0)
      done = 0;
    for (int i = 0; i < *count; ++i)
      positionOut[i] = done >= 1 ? _positions[std::min(i, done - 1)] : -1.0;
  } else {
    for (int i = 0; i < *count; ++i)
      positionOut[i] = -1.0;
  }
  for (int i = 0; i < *count; ++i) {
    speedOut[i] = _speeds[i];
    qualityOut[i] = _qualities[i];
  }
}

double TimecodeDecoder::getDecodeError() const {
  if (!_applied.enabled)
    return -1.0;
  const double error = _detector->getDecodeError();
  // Written so that an error that is not a number is capped too.
  if (_applied.generation == 5 && !(error < kDecodeErrorCap))
    return kDecodeErrorCap;
  return error;
}

double TimecodeDecoder::getCurrentPosition() const {
  return _applied.enabled ? _detector->getCurrentPosition() : -1.0;
}
