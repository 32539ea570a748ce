#pragma once
// Connects the real track loader with a beat detector, as the deck's source will: the detector is
// created when the loader announces the track, fed with the loader's slices, and writes and reads
// its record of the analysis file.

#include <memory>

#include "common/analysis/BeatDetector.h"
#include "common/analysis/BeatMap.h"
#include "engine/sources/DirectAccessSource.h"
#include "fakes/FakeLoadOwner.h"

class DetectorOwner : public FakeLoadOwner {
public:
  void announceLength(int32_t length, double rate) override {
    FakeLoadOwner::announceLength(length, rate);
    trackLength = length;
    sampleRate = rate;
    _create();
  }
  void analyseBlock(float* left, float* right, int32_t frames, DirectAccessSource* source, bool last) override {
    FakeLoadOwner::analyseBlock(left, right, frames, source, last);
    detector->feed(
        left, right, frames, [source] { return source->threadShouldExit(); }, last);
    if (afterSlice)
      afterSlice(*detector, last);
  }
  bool writeAnalysis(juce::OutputStream& out) override { return detector && detector->writeAnalysis(out); }
  bool readAnalysis(juce::InputStream& in, int32_t version) override {
    ++reads;
    _create();
    readResult = detector->readAnalysis(in, version, false);
    return readResult;
  }
  double getBpm() override { return detector ? detector->getBpm() : -1.0; }

  int32_t trackLength = 0;
  double sampleRate = 0.0;
  int reads = 0;
  bool readResult = false;
  std::shared_ptr<BeatDetector> detector;
  std::function<void(BeatDetector&, bool last)> afterSlice;

private:
  void _create() {
    auto onsets = std::make_shared<BeatMap>(trackLength / sampleRate, static_cast<int32_t>(sampleRate), false);
    detector = std::make_shared<BeatDetector>(sampleRate, trackLength, onsets, BeatDetectionContext{});
  }
};
