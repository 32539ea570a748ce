#pragma once
// Analysis records of the beat detector made field by field: a 20 s track at 120 BPM with an onset
// on every beat and a grid on every beat (an anchor or a jitter when asked), in every variant the
// version and damage tests need, and a detector that read one.

#include <juce_core/juce_core.h>

#include <QByteArray>
#include <memory>

#include "common/analysis/BeatDetector.h"
#include "common/analysis/BeatMap.h"

namespace GridRecord {

constexpr double kRate = 44100.0;
constexpr int32_t kLength = 20 * 44100;

inline QByteArray bytesOf(const juce::MemoryOutputStream& out) {
  return QByteArray(static_cast<const char*>(out.getData()), static_cast<int>(out.getDataSize()));
}

struct Record {
  float detected = 120.0f, second = 120.0f;
  int32_t firstBar = 0, override = -1;
  float barOffset = 0.0f;
  bool anchor = false;
  bool jitter = false;          // every odd grid beat 300 frames late
  int32_t onsetCount = -1;      // the stored count of the onset list; -1: the real one
  int32_t correctedCount = -1;  // the same for the corrected list

  /// Onsets on every beat of a 120 BPM grid over the track, the grid with one anchor when asked.
  QByteArray bytes() const {
    juce::MemoryOutputStream out;
    out.writeFloat(detected);
    out.writeFloat(second);
    out.writeInt(firstBar);
    out.writeInt(override);
    out.writeFloat(barOffset);
    const int32_t beats = kLength / 22050;
    out.writeInt(onsetCount == -1 ? beats : onsetCount);
    for (int32_t k = 0; k < beats; ++k) {
      out.writeInt(k * 22050 + 30);
      out.writeFloat(5.0f);
      out.writeInt(1);
    }
    out.writeFloat(120.0f);
    out.writeInt(0);
    out.writeInt(0);
    out.writeInt(0);
    out.writeInt(correctedCount == -1 ? beats : correctedCount);
    for (int32_t k = 0; k < beats; ++k) {
      out.writeInt(k * 22050 + (jitter && k % 2 ? 300 : 0));
      out.writeFloat(anchor && k == 10 ? -1.0f : 0.0f);
      out.writeInt(k);
    }
    return bytesOf(out);
  }
};

inline std::shared_ptr<BeatDetector> detectorFor() {
  return std::make_shared<BeatDetector>(kRate, kLength, std::make_shared<BeatMap>(20.0, 44100, false),
                                        BeatDetectionContext{});
}

/// A detector that read record as a version 11 deck record.
inline std::shared_ptr<BeatDetector> detectorWith(const Record& record) {
  auto detector = detectorFor();
  const QByteArray bytes = record.bytes();
  juce::MemoryInputStream in(bytes.constData(), static_cast<size_t>(bytes.size()), false);
  detector->readAnalysis(in, 11, false);
  return detector;
}

}  // namespace GridRecord
