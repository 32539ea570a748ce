#pragma once
// Stands in for the time-stretchable source that owns a track loader (built later): records every
// call in order, counts the peak values and analysed frames, and keeps a small analysis record of
// its own (a tempo and a marker) that it writes to and reads back from the analysis file. A test
// may hook analyseBlock (to stop a load mid-analysis) and wait for a call with a time-out.

#include <juce_core/juce_core.h>

#include <QString>
#include <QStringList>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "engine/sources/LoadOwner.h"

class FakeLoadOwner : public LoadOwner {
public:
  /// The marker that starts the fake's analysis record.
  static constexpr int kRecordMarker = 0x56454C4B;

  explicit FakeLoadOwner(int deck = 0) : deck(deck) {}

  int deckIndex() const override { return deck; }
  juce::String getFileName() const override { return fileName; }
  void announceTrack(const juce::File& file, bool flag) override {
    _record(QStringLiteral("announceTrack %1 %2").arg(QString::fromUtf8(file.getFileName().toRawUTF8())).arg(flag));
  }
  void announceLength(int32_t length, double rate) override {
    _record(QStringLiteral("announceLength %1 %2").arg(length).arg(rate));
  }
  void setSourceSampleRate(double rate) override { _record(QStringLiteral("setSourceSampleRate %1").arg(rate)); }
  void resetPlayRange() override { _record(QStringLiteral("resetPlayRange")); }
  void analyseBlock(float*, float* right, int32_t frames, DirectAccessSource*, bool last) override {
    {
      std::lock_guard<std::mutex> guard(_lock);
      ++analyseCalls;
      analysedFrames += frames;
      monoBlocks += right == nullptr;
      lastSeen = last;
    }
    if (onAnalyse)
      onAnalyse(analyseCalls);
  }
  void sendPeaks(const juce::MemoryBlock& block) override {
    std::lock_guard<std::mutex> guard(_lock);
    peakValues += static_cast<int64_t>(block.getSize() / 4);
  }
  void serializeBeatMap(int, int capacity) override { _record(QStringLiteral("serializeBeatMap %1").arg(capacity)); }
  void setTrackBpm(double bpm) override { _record(QStringLiteral("setTrackBpm %1").arg(bpm)); }
  void setReferenceBpm(double bpm) override { _record(QStringLiteral("setReferenceBpm %1").arg(bpm)); }
  void setBeatGridOffset(double offset) override { _record(QStringLiteral("setBeatGridOffset %1").arg(offset)); }
  void reportLoadFailed() override { _record(QStringLiteral("reportLoadFailed")); }
  bool writeAnalysis(juce::OutputStream& out) override {
    out.writeInt(kRecordMarker);
    out.writeDouble(bpm);
    return true;
  }
  bool readAnalysis(juce::InputStream& in, int32_t version) override {
    _record(QStringLiteral("readAnalysis %1").arg(version));
    if (in.getNumBytesRemaining() < 12 || in.readInt() != kRecordMarker)
      return false;
    bpm = in.readDouble();
    return true;
  }
  double getBpm() override { return bpm; }
  double getCurrentBpm() override { return bpm; }

  /// The recorded calls, in order.
  QStringList calls() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _calls;
  }
  int count(const QString& prefix) const {
    std::lock_guard<std::mutex> guard(_lock);
    int n = 0;
    for (const QString& call : _calls)
      n += call.startsWith(prefix);
    return n;
  }
  /// Waits until a call starting with prefix was recorded; false after the time-out.
  bool waitFor(const QString& prefix, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    std::unique_lock<std::mutex> guard(_lock);
    return _changed.wait_for(guard, timeout, [&] {
      for (const QString& call : _calls)
        if (call.startsWith(prefix))
          return true;
      return false;
    });
  }

  int deck;
  juce::String fileName;
  double bpm = 128.0;
  std::function<void(int call)> onAnalyse;  // runs on the loader thread
  // Written on the loader thread under _lock; read by the test once the load ended.
  int analyseCalls = 0;
  int64_t analysedFrames = 0;
  int monoBlocks = 0;
  bool lastSeen = false;
  int64_t peakValues = 0;

private:
  void _record(const QString& call) {
    {
      std::lock_guard<std::mutex> guard(_lock);
      _calls.append(call);
    }
    _changed.notify_all();
  }

  mutable std::mutex _lock;
  std::condition_variable _changed;
  QStringList _calls;
};
