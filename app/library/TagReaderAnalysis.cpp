// The tag reader's analysis of a track: the file decoded chunk by chunk through the current reader,
// the engine's beat detector fed with it, one RMS peak per 256 frames, and the analysis file
// written whole, the way the engine's track loader writes and reads it.

#include <juce_core/juce_core.h>

#include <QDebug>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "app/library/AbstractReader.h"
#include "app/library/IProgressWatcher.h"
#include "app/library/TagLibReaderImpl.h"
#include "app/library/TagReader.h"
#include "common/analysis/BeatDetectionContext.h"
#include "common/analysis/BeatDetector.h"
#include "common/analysis/BeatMap.h"
#include "common/analysis/PeakFileManager.h"
#include "common/assert/RealTimeAssert.h"

namespace {

/// Frames decoded per read.
constexpr int kChunkFrames = 0x3FF00;
/// Frames per peak.
constexpr int kPeakFrames = 256;
constexpr int kQuickCues = 5;

}  // namespace

/// What one analysis found.
struct TagReader::Analysis {
  double bpm = 0.0;
  int32_t frames = 0;
  std::vector<float> peaks;
  juce::MemoryOutputStream beats{256};  // the detector's own record
};

float blockRms(const float* values, int n) {
  if (n <= 0)
    return 0.0f;
  double sum = 0.0;
  for (int i = 0; i < n; ++i)
    sum += double(values[i]) * double(values[i]);
  return float(std::sqrt(sum / n));
}

void TagReader::cancel() {
  _cancelRequested.store(true, std::memory_order_relaxed);
}

void TagReader::resetCancel() {
  _cancelRequested.store(false, std::memory_order_relaxed);
}

bool TagReader::_stopRequested() const {
  return _cancelRequested.load(std::memory_order_relaxed);
}

bool TagReader::createVkdFile(IProgressWatcher* watcher) {
  // The tag reader's own thread is the only one that opens files, so the reader chosen here is
  // still current once the lock is taken.
  if (_currentPath.isEmpty() || ((_current == nullptr || _current == _tagLib.get()) && !setFile(_currentPath, true)))
    return false;
  QMutexLocker lock(&_mutex);
  Analysis analysis;
  const Outcome outcome = _analyse(watcher, analysis);
  // The detector's checks count failures instead of logging; nothing else reports them here.
  Velk::RealTimeAssertTable::process().logFailures();
  if (outcome == Outcome::Stopped) {
    // The stop was for this analysis; the previous analysis file stays as it was.
    resetCancel();
    return true;
  }
  if (outcome == Outcome::Failed)
    return false;
  QString strings[13];
  _writeStrings(strings, analysis.bpm);
  juce::MemoryBlock data;
  _writeData(data, analysis);
  PeakFileManager files;
  if (!files.writeAnalysisFile(juce::File(juce::String::fromUTF8(_currentPath.toUtf8().constData())), strings, data))
    return false;
  // What the file now holds is the metainfo from here on, whatever was held before.
  _metainfo.clear();
  _metainfoValid = readVkdMetainfo(_currentPath);
  if (watcher != nullptr)
    watcher->finished();
  return true;
}

void TagReader::_writeStrings(QString strings[13], double bpm) {
  for (int position = 0; position < 13; ++position) {
    const int number = kMetainfoKeys[position];
    // The comment stays the audio file's own: the browser never stores it.
    strings[position] = number == 4 ? QString::number(bpm, 'f', 1) : number == 8 ? QString() : tag(number);
  }
}

void TagReader::_writeData(juce::MemoryBlock& data, const Analysis& analysis) {
  // The cue record the deck reads first: tempo, loop in and out, main cue, the quick cues unset.
  juce::MemoryOutputStream out(data, false);
  out.writeDouble(analysis.bpm);
  out.writeInt(0);
  out.writeInt(analysis.frames);
  out.writeInt(0);
  for (int i = 0; i < kQuickCues; ++i)
    out.writeInt(-1);
  out.write(analysis.beats.getData(), analysis.beats.getDataSize());
  const size_t peakBytes = analysis.peaks.size() * sizeof(float);
  out.writeInt(static_cast<int>(peakBytes));
  for (const float peak : analysis.peaks)
    out.writeFloat(peak);
}

TagReader::Outcome TagReader::_analyse(IProgressWatcher* watcher, Analysis& result) {
  AbstractReader* reader = _current;
  if (_stopRequested())
    return Outcome::Stopped;
  if (reader == nullptr || !reader->openForDecoding()) {
    qDebug() << "TagReader::analyse(). Cannot decode" << _currentPath;
    return Outcome::Failed;
  }
  const int bytesPerSample = reader->bitsPerSample() / 8;
  int64_t ms = reader->lengthMs();
  const int64_t total = reader->lengthBytes();
  const int64_t frames = reader->lengthFrames();
  const int channels = reader->channels();
  const int rate = reader->sampleRate();
  if (ms == 0 && frames > 0)
    ms = 1;
  if ((channels != 1 && channels != 2) || ms <= 0 || bytesPerSample <= 0 || rate <= 0 || total <= 0) {
    qDebug() << "TagReader::analyse(). Unsupported source" << _currentPath << "channels" << channels << "length" << ms
             << "ms, bytes per sample" << bytesPerSample << "rate" << rate;
    return Outcome::Failed;
  }
  // The detector counts frames in 32 bits.
  if (frames > std::numeric_limits<int32_t>::max()) {
    qDebug() << "TagReader::analyse(). Too long to analyse:" << _currentPath << frames << "frames";
    return Outcome::Failed;
  }
  result.frames = static_cast<int32_t>(frames);
  if (watcher != nullptr)
    watcher->setTotal(total);

  auto onsets = std::make_shared<BeatMap>(double(frames) / rate, rate, false);
  // The job thread may create no property: the settings are found, absent ones are the defaults.
  BeatDetectionContext context =
      BeatDetectionContext::fromStateMap(_stateMap.get(), BeatDetectionContext::Lookup::Find);
  context.logs = false;
  BeatDetector detector(rate, result.frames, onsets, context);
  const std::function<bool()> shouldStop = [this] { return _stopRequested(); };

  const int frameBytes = channels * bytesPerSample;
  const int chunk = frameBytes * kChunkFrames;
  std::vector<float> left(kChunkFrames);
  std::vector<float> right(channels == 2 ? kChunkFrames : 0);
  float* const rightData = channels == 2 ? right.data() : nullptr;
  const size_t peakCapacity = size_t(frames / kPeakFrames + 1);
  result.peaks.reserve(peakCapacity);
  int64_t position = 0;
  bool fedLast = false;
  while (position < total) {
    if (_stopRequested())
      return Outcome::Stopped;
    const int wanted = int(std::min<int64_t>(total - position, chunk));
    const int read = reader->readData(left.data(), rightData, wanted);
    if (read <= 0)
      break;  // a short source: its results go as far as it went
    position += read;
    if (watcher != nullptr)
      watcher->setProgress(position);
    if (_stopRequested())
      return Outcome::Stopped;
    const int count = read / frameBytes;
    fedLast = read < chunk || position >= total;
    detector.feed(left.data(), rightData, count, shouldStop, fedLast);
    if (_stopRequested())
      return Outcome::Stopped;
    for (int offset = 0; offset < count && result.peaks.size() < peakCapacity; offset += kPeakFrames) {
      const int length = std::min(kPeakFrames, count - offset);
      float peak = blockRms(left.data() + offset, length);
      if (rightData != nullptr)
        peak = (peak + blockRms(rightData + offset, length)) * 0.5f;
      result.peaks.push_back(peak);
    }
    if (fedLast)
      break;
  }
  // A source that ended early still builds its grid.
  if (!fedLast)
    detector.feed(left.data(), rightData, 0, shouldStop, true);
  result.bpm = detector.getBpm();
  if (!detector.writeAnalysis(result.beats)) {
    qDebug() << "TagReader::analyse(). No beat grid for" << _currentPath;
    return Outcome::Failed;
  }
  return Outcome::Done;
}
