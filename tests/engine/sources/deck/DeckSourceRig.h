#pragma once
// A deck source with the real loader, scratch deck and beat detector, a real EngineListener whose
// recording observer keeps every notification the source sends, and FakeDevice for the Device's
// calls. Tracks are generated float WAVs in a temporary folder.

#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <mutex>
#include <vector>

#include "common/analysis/PeakFileManager.h"
#include "common/state/StateMap.h"
#include "common/state/StateTestSupport.h"
#include "engine/core/EngineListener.h"
#include "engine/sources/AudioFixtures.h"
#include "engine/sources/DirectAccessSource.h"
#include "engine/sources/beats/ClickTrack.h"
#include "engine/sources/deck/DeckSource.h"
#include "fakes/FakeDevice.h"
#include "support/WaitUntil.h"

/// Every notification a deck source sends, one text line each ("name arg arg ..."), and the
/// beat-data chunks as bytes.
class DeckNotifications : public EngineObserver {
public:
  QStringList lines() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _lines;
  }
  /// The lines that start with prefix.
  QStringList matching(const QString& prefix) const {
    QStringList found;
    for (const QString& line : lines())
      if (line.startsWith(prefix))
        found << line;
    return found;
  }
  int count(const QString& prefix) const { return matching(prefix).size(); }
  std::vector<QByteArray> chunks() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _chunks;
  }
  void clear() {
    std::lock_guard<std::mutex> guard(_lock);
    _lines.clear();
    _chunks.clear();
  }
  /// Waits (a minute at most) until a line starts with prefix.
  bool waitFor(const QString& prefix) const {
    return TestSupport::waitFor([&] { return count(prefix) > 0; }, 60000);
  }

  void speedChanged(int deck, double speed, int cause, double reference) override {
    _add(QStringLiteral("speedChanged %1 %2 %3 %4").arg(deck).arg(speed).arg(cause).arg(reference));
  }
  void bpmChanged(int deck, double bpm, int unused, double second) override {
    _add(QStringLiteral("bpmChanged %1 %2 %3 %4").arg(deck).arg(bpm).arg(unused).arg(second));
  }
  void trackEndReached(int deck) override { _add(QStringLiteral("trackEndReached %1").arg(deck)); }
  void positionChanged(int deck, int position, double phase, double beat) override {
    _add(QStringLiteral("positionChanged %1 %2 %3 %4").arg(deck).arg(position).arg(phase).arg(beat));
  }
  void keyLockLateFramesChanged(int deck, long long frames) override {
    _add(QStringLiteral("keyLockLateFramesChanged %1 %2").arg(deck).arg(frames));
  }
  void trackLengthChanged(int deck, int length, double rate) override {
    _add(QStringLiteral("trackLengthChanged %1 %2 %3").arg(deck).arg(length).arg(rate));
  }
  void levelsChanged(int deck, const float*, int count) override {
    _add(QStringLiteral("levelsChanged %1 %2").arg(deck).arg(count));
  }
  void beatMapData(int deck, const char* data, int size) override {
    std::lock_guard<std::mutex> guard(_lock);
    _lines << QStringLiteral("beatMapData %1 %2").arg(deck).arg(size);
    _chunks.emplace_back(data, size);
  }
  void trackInfoChanged(int deck, const char* path, bool flag, bool looping) override {
    _add(QStringLiteral("trackInfoChanged %1 %2 %3 %4").arg(deck).arg(QString::fromUtf8(path)).arg(flag).arg(looping));
  }
  void trackDecoded(int deck) override { _add(QStringLiteral("trackDecoded %1").arg(deck)); }
  void trackUnloaded(int deck) override { _add(QStringLiteral("trackUnloaded %1").arg(deck)); }
  void loopStartChanged(int deck, int position) override {
    _add(QStringLiteral("loopStartChanged %1 %2").arg(deck).arg(position));
  }
  void loopEndChanged(int deck, int position) override {
    _add(QStringLiteral("loopEndChanged %1 %2").arg(deck).arg(position));
  }
  void loopChanged(int deck) override { _add(QStringLiteral("loopChanged %1").arg(deck)); }
  void quickCueChanged(int deck, int index, int position, bool set) override {
    _add(QStringLiteral("quickCueChanged %1 %2 %3 %4").arg(deck).arg(index).arg(position).arg(set));
  }
  void cuePointChanged(int deck, int position, bool flag) override {
    _add(QStringLiteral("cuePointChanged %1 %2 %3").arg(deck).arg(position).arg(flag));
  }
  void samplerPositionChanged(int sampler, double position) override {
    _add(QStringLiteral("samplerPositionChanged %1 %2").arg(sampler).arg(position));
  }
  void samplerEndReached(int sampler) override { _add(QStringLiteral("samplerEndReached %1").arg(sampler)); }
  void samplerStopped(int sampler) override { _add(QStringLiteral("samplerStopped %1").arg(sampler)); }
  void beatGridChanged(int deck) override { _add(QStringLiteral("beatGridChanged %1").arg(deck)); }
  void samplerRecordingStarted(int sampler) override {
    _add(QStringLiteral("samplerRecordingStarted %1").arg(sampler));
  }
  void samplerRecordingStopped(int sampler) override {
    _add(QStringLiteral("samplerRecordingStopped %1").arg(sampler));
  }
  void samplerLoaded(int sampler) override { _add(QStringLiteral("samplerLoaded %1").arg(sampler)); }
  void samplerRecordModeChanged(int deck, int sampler, int mode) override {
    _add(QStringLiteral("samplerRecordModeChanged %1 %2 %3").arg(deck).arg(sampler).arg(mode));
  }
  void trackPreviewPositionChanged(double position, double fraction) override {
    _add(QStringLiteral("trackPreviewPositionChanged %1 %2").arg(position).arg(fraction));
  }

private:
  void _add(const QString& line) {
    std::lock_guard<std::mutex> guard(_lock);
    _lines << line;
  }
  mutable std::mutex _lock;
  QStringList _lines;
  std::vector<QByteArray> _chunks;
};

/// The source's parts and the rendering helpers the deck-source tests share.
class DeckSourceRig : public ::testing::Test {
protected:
  static constexpr int kBlock = 512;
  static constexpr double kRate = 44100.0;
  static constexpr int32_t kBeat = 22050;  // 120 BPM at 44100 Hz
  static constexpr int32_t kQuarter = kBeat / 4;

  DeckSourceRig() {
    PeakFileManager::createInstance();
    listener->addObserver(&observer);
  }
  ~DeckSourceRig() override {
    sources.clear();
    PeakFileManager::destroyInstance();
  }

  /// A source of deck (sampler: its index) at 44100 Hz, unpaced.
  DeckSource& make(int deck = 1, int sampler = -1, bool elastique = false) {
    sources.push_back(std::make_unique<DeckSource>(kRate, deck, sampler, elastique, listener.get(), device.get()));
    sources.back()->trackLoader()->setPaced(false);
    return *sources.back();
  }
  QString path(const char* name) const { return folder.path() + "/" + name; }
  juce::File file(const char* name) const { return Fixtures::fileIn(folder.path(), name); }

  /// The 120 BPM click track (first beat at frame 0) of seconds.
  QString clickTrack(const char* name = "click.wav", double seconds = 60.0) {
    const juce::File track = file(name);
    if (!track.existsAsFile()) {
      EXPECT_TRUE(ClickTrack::write(track, ClickTrack::beatsOf(seconds, 120.0)));
    }
    return path(name);
  }
  /// The 440 Hz sine left, the ramp frame / 2^24 right.
  QString rampTrack(int frames, const char* name = "ramp.wav") {
    EXPECT_TRUE(Fixtures::writeLong(file(name), frames));
    return path(name);
  }

  /// Loads path on this thread and waits for the analysis to end.
  void loadNow(DeckSource& source, const QString& track) {
    source.load(track, false, -1.0, false, false);
    ASSERT_TRUE(source.isFullyDecoded());
  }
  /// The click track with an exact 120 BPM grid whose first bar lies at frame 0.
  DeckSource& clickDeck(int deck = 1) {
    DeckSource& source = make(deck);
    loadNow(source, clickTrack());
    source.setBpmOverride(120.0);
    source.setBeatGridOffset(0);
    settle(source);
    return source;
  }

  /// One block without looking at it: the scratch deck applies what was asked before it.
  void settle(DeckSource& source, int frames = 64) {
    std::vector<double> left(frames), right(frames);
    source.readBlock(left.data(), right.data(), frames);
  }
  /// Moves a stopped deck to frame and lets the move take effect.
  void moveTo(DeckSource& source, int32_t frame) {
    source.setPosition(frame, 0);
    settle(source);
    ASSERT_EQ(source.getPosition(), frame);
  }
  /// Asks for the track frames [from, to] and waits until their audio is in memory (the streaming
  /// thread runs behind a renderer that is faster than real time; a frame served before that
  /// reads as silence).
  bool waitResident(DeckSource& source, int32_t from, int32_t to) {
    const int32_t length = source.getTotalLength();
    for (int32_t frame = std::max(from, 0); frame <= std::min(to, length - 1); frame += 22050) {
      const bool resident = TestSupport::waitFor(
          [&] {
            double left = 0, right = 0;
            source.trackLoader()->readFrame(frame, false, &left, &right);
            return source.trackLoader()->isResident(frame);
          },
          60000);
      if (!resident)
        return false;
    }
    return true;
  }
  /// Renders frames in blocks, each after the frames it will read are resident.
  void render(DeckSource& source, int frames, std::vector<double>* left = nullptr,
              std::vector<double>* right = nullptr) {
    std::vector<double> l(kBlock), r(kBlock);
    for (int done = 0; done < frames; done += kBlock) {
      const int32_t p = source.getPosition();
      ASSERT_TRUE(waitResident(source, p - 44100, p + 88200));
      source.readBlock(l.data(), r.data(), kBlock);
      // Faster than real time: the window the block asked for is filled before the next block, as
      // it is within a few blocks in play, so key lock's splices find their match.
      ASSERT_TRUE(TestSupport::waitFor([&] { return !source.trackLoader()->isWindowPending(); }, 20000));
      if (left)
        left->insert(left->end(), l.begin(), l.end());
      if (right)
        right->insert(right->end(), r.begin(), r.end());
    }
  }

  QTemporaryDir folder;
  MapWithFactory map{nullptr};
  ilx::RefPtr<EngineListener> listener{new EngineListener(map.map.get())};
  ilx::RefPtr<FakeDevice> device{new FakeDevice};
  DeckNotifications observer;
  std::vector<std::unique_ptr<DeckSource>> sources;
};
