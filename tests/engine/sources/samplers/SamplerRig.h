#pragma once
// The sampler players' tests share the deck-source rig (real sources, loader and beat detector, the
// recording observer, FakeDevice, files in a temporary folder) and add the players' own helpers:
// cue-bus blocks whose samples carry their frame number, ticks until a notification, and WAV files
// read back.

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <vector>

#include "engine/sources/deck/DeckSourceRig.h"
#include "engine/sources/samplers/UnitSampler.h"
#include "engine/sources/samplers/UnitSamplerRack.h"

/// A WAV file read back.
struct WavContents {
  bool read = false;
  int frames = 0;
  double rate = 0.0;
  unsigned bits = 0;
  bool floating = false;
  std::vector<float> left, right;
};

inline WavContents readWav(const QString& path) {
  WavContents wav;
  juce::WavAudioFormat format;
  std::unique_ptr<juce::AudioFormatReader> reader(
      format.createReaderFor(new juce::FileInputStream(juce::File(path.toUtf8().constData())), true));
  if (!reader)
    return wav;
  wav.read = true;
  wav.frames = static_cast<int>(reader->lengthInSamples);
  wav.rate = reader->sampleRate;
  wav.bits = reader->bitsPerSample;
  wav.floating = reader->usesFloatingPointData;
  juce::AudioBuffer<float> buffer(2, std::max(wav.frames, 1));
  reader->read(&buffer, 0, wav.frames, 0, true, true);
  wav.left.assign(buffer.getReadPointer(0), buffer.getReadPointer(0) + wav.frames);
  wav.right.assign(buffer.getReadPointer(1), buffer.getReadPointer(1) + wav.frames);
  return wav;
}

/// Collects Qt's warnings and critical messages (the engine's log and assertions) while it lives.
class LogLines {
public:
  LogLines() { _previous = qInstallMessageHandler(&LogLines::_handle); }
  ~LogLines() {
    qInstallMessageHandler(_previous);
    _lines().clear();
  }
  /// How many lines contain text.
  int count(const QString& text) const {
    std::lock_guard<std::mutex> guard(_lock());
    int n = 0;
    for (const QString& line : _lines())
      n += line.contains(text);
    return n;
  }

private:
  static void _handle(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type != QtWarningMsg && type != QtCriticalMsg)
      return;
    std::lock_guard<std::mutex> guard(_lock());
    _lines() << text;
  }
  static QStringList& _lines() {
    static QStringList lines;
    return lines;
  }
  static std::mutex& _lock() {
    static std::mutex lock;
    return lock;
  }
  QtMessageHandler _previous;
};

class SamplerRig : public DeckSourceRig {
public:
  /// The value a cue block carries at a frame counted over all blocks fed (exact in float).
  static double cueValue(int frame) { return frame / 1048576.0; }

protected:
  SamplerRig() {
    device->recordsDeckCalls = false;
    rack.setBlockSize(kBlock);
    rack.setSampleRate(kRate);
  }

  /// One cue-bus block into recordBlock, with samplesToBar and tempo.
  void cueBlock(int samplesToBar, double tempo = 120.0) {
    std::vector<double> left(kBlock), right(kBlock);
    for (int i = 0; i < kBlock; ++i) {
      left[static_cast<size_t>(i)] = cueValue(_cueFrames + i);
      right[static_cast<size_t>(i)] = -cueValue(_cueFrames + i);
    }
    _cueFrames += kBlock;
    rack.recordBlock(left.data(), right.data(), kBlock, samplesToBar, tempo);
  }
  /// Engine ticks until a notification starts with prefix (a minute at most).
  bool tickUntil(const QString& prefix) {
    return TestSupport::waitFor(
        [&] {
          rack.idle();
          return observer.count(prefix) > 0;
        },
        60000);
  }
  /// Loads path into the unit as its sample and waits until it is decoded.
  void loadSample(int index, const QString& sample) {
    rack.setSamplerName(index, QString());
    rack.unit(index).source().trackLoader()->setPaced(false);
    rack.unit(index).load(sample);
    ASSERT_TRUE(TestSupport::waitFor([&] { return rack.unit(index).source().isFullyDecoded(); }, 60000));
  }
  /// A stereo WAV of frames at rate, left the frame number as cueValue, right a 440 Hz sine.
  QString rampSample(const char* name, int frames, double rate = kRate) {
    EXPECT_TRUE(Fixtures::write(file(name), frames, 2, rate, 32,
                                [](int c, int f) { return c == 0 ? float(cueValue(f)) : Fixtures::sine(f); }));
    return path(name);
  }
  /// Waits until the frames of the source's next block are resident: the reader reads the
  /// streaming buffer without waiting, and these tests render faster than real time.
  void streamAhead(DeckSource& source) {
    const int position = std::max(source.getPosition(), 0);
    for (int frame : {position, position + kBlock - 1}) {
      if (frame < source.getTotalLength()) {
        ASSERT_TRUE(waitResident(source, frame, frame));
      }
    }
  }
  /// The notifications of the recording's progress, in order.
  QStringList recordingLines() const {
    QStringList lines;
    for (const QString& line : observer.lines())
      if (line.startsWith(QLatin1String("samplerRecording")) || line.startsWith(QLatin1String("samplerLoaded")))
        lines << line;
    return lines;
  }

  UnitSamplerRack rack{listener.get(), device.get(), 2};

private:
  int _cueFrames = 0;
};
