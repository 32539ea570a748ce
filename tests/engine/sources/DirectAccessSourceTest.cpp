// The track loader on real files: a threaded load of the long fixture with its reports, samples
// and analysis file, a second load restored from that file, damaged analysis files that fall back
// to analysis, samples without a tempo, stopped loads, loads from a CD drive into private cache
// files, lengths a deck cannot count, and the audio thread's reads without heap, locks or waits
// once warm.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <thread>

#include "AudioFixtures.h"
#include "common/analysis/AnalysisFileWriter.h"
#include "common/analysis/PeakFileManager.h"
#include "common/state/StateMap.h"
#include "common/state/StateTestSupport.h"
#include "engine/core/EngineListener.h"
#include "engine/sources/DirectAccessSource.h"
#include "fakes/FakeAudioCDReaderCache.h"
#include "fakes/FakeDecoderServices.h"
#include "fakes/FakeDevice.h"
#include "fakes/FakeLoadOwner.h"
#include "fakes/WarningCapture.h"
#include "platform/readers/VelkFormatReader.h"
#include "support/ScopedEnvironment.h"
#include "support/ThreadActivity.h"

namespace DirectAccessSourceTestLocal {

using Clock = std::chrono::steady_clock;

/// Counts the deck notifications the loader sends directly.
class DeckNotifications : public EngineObserver {
public:
  // Adding the comparison counts notices for deck 0 alone; a notice with any other deck number
  // adds 0.
  void trackDecoded(int deck) override { decoded += deck == 0; }
  void quickCuesChanged(int deck) override { quickCues += deck == 0; }
  // Atomic because a threaded load runs on the loader's own thread while the test thread reads the
  // counts.
  std::atomic<int> decoded{0};
  std::atomic<int> quickCues{0};
};

// Each test gets its own folder, state map, listener, device and owner around one unpaced source.
// The source holds raw pointers to the owner, listener and device, so TearDown destroys it before
// these members go.
class Loader : public ::testing::Test {
protected:
  // The peak file manager is created before the source and destroyed after it, so it exists for
  // the source's whole life. The observer is added before any load can send a notice.
  void SetUp() override {
    PeakFileManager::createInstance();
    listener->addObserver(&notifications);
    source = std::make_unique<DirectAccessSource>(&owner, listener.get(), device.get());
    source->setPaced(false);
  }
  void TearDown() override {
    source->unload(false);
    source.reset();
    PeakFileManager::destroyInstance();
  }
  juce::File file(const char* name) const { return Fixtures::fileIn(folder.path(), name); }
  // The analysis file lies beside the track and swaps the extension: x.wav has x.vkd. Pass the
  // base name without its extension.
  QString vkd(const char* base) const { return folder.path() + "/" + base + ".vkd"; }
  /// Loads on the loader thread and waits until it ended.
  void loadAndWait(const juce::File& track, bool sampleMode = false, double bpm = -1.0) {
    // The fourth argument puts the load on the loader thread. Tests that pass false get it done on
    // their own thread and check the results right after the call.
    source->loadFile(track, sampleMode, bpm, true, false);
    const auto end = Clock::now() + std::chrono::seconds(120);
    while (source->isThreadRunning() && Clock::now() < end)
      std::this_thread::yield();
    // A load still running after 120 seconds fails here instead of hanging the test run. A fatal
    // assertion leaves only this helper, so the calling test carries on after it.
    ASSERT_FALSE(source->isThreadRunning());
  }
  /// Reads a frame of the long fixture until the streaming thread filled its block.
  bool frameWhenFilled(DirectAccessSource& loader, int32_t frame) {
    // A read does not wait for the streaming thread, so early reads can give other samples than
    // the file's. The read is repeated until both channels match the fixture exactly as floats, or
    // 60 seconds have passed.
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < end) {
      double left = 0, right = 0;
      loader.readFrame(frame, false, &left, &right);
      if (static_cast<float>(left) == Fixtures::sine(frame) && static_cast<float>(right) == Fixtures::ramp(frame))
        return true;
      std::this_thread::yield();
    }
    return false;
  }

  QTemporaryDir folder;
  MapWithFactory map{nullptr};
  ilx::RefPtr<EngineListener> listener{new EngineListener(map.map.get())};
  ilx::RefPtr<FakeDevice> device{new FakeDevice};
  DeckNotifications notifications;
  FakeLoadOwner owner;
  std::unique_ptr<DirectAccessSource> source;
  WarningCapture capture;
};

TEST_F(Loader, ThreadedLoadAnalysesOnceAndRestoresNextTime) {
  ASSERT_TRUE(Fixtures::writeLong(file("x.wav")));
  loadAndWait(file("x.wav"));
  // Only the first four calls are compared, and in order: the owner learns the track, its length
  // and its rate before any later call.
  EXPECT_EQ(owner.calls().mid(0, 4), (QStringList{"announceTrack x.wav 0", "announceLength 2866500 44100",
                                                  "setSourceSampleRate 44100", "resetPlayRange"}));
  // One peak value covers 256 frames and a partial last group counts as a whole one: 2866500 / 256
  // is 11197.3, so 11198 values.
  EXPECT_EQ(owner.peakValues, (2866500 + 255) / 256);
  EXPECT_EQ(owner.analysedFrames, 2866500);
  EXPECT_TRUE(owner.lastSeen);
  EXPECT_EQ(notifications.decoded.load(), 1);
  EXPECT_EQ(notifications.quickCues.load(), 1);
  EXPECT_TRUE(source->isDecoded());

  // The first and last frame of the track, and the two frames either side of the block boundary at
  // 44100.
  for (int32_t frame : {0, 44099, 44100, 2866499})
    EXPECT_TRUE(frameWhenFilled(*source, frame)) << frame;
  // Starting from 1 shows that the read itself writes the silence. Frame 2866500 is the first one
  // past the end, and reading there still returns true.
  double left = 1, right = 1;
  EXPECT_TRUE(source->readFrame(2866500, false, &left, &right));
  EXPECT_EQ(left + right, 0.0);
  left = right = 1;
  EXPECT_TRUE(source->readFrame(2866501, false, &left, &right));
  EXPECT_EQ(left + right, 0.0);

  // The analysis file: version 11, no header, the peak block last, no lock left.
  QFile analysis(vkd("x"));
  ASSERT_TRUE(analysis.open(QIODevice::ReadOnly));
  const QByteArray content = analysis.readAll();
  // Each peak takes four bytes, so 11198 values make 44792 bytes.
  const int peakBytes = (2866500 + 255) / 256 * 4;
  // The version is a 32-bit number with its low byte first, and the fifth byte is the header flag,
  // here 0.
  EXPECT_EQ(content.left(5), QByteArray("\x0b\x00\x00\x00\x00", 5));
  // Five bytes of version and flag, twelve more, then the four-byte count at offset 17. The count
  // is in bytes, not values, and the peaks run from offset 21 to the end of the file.
  ASSERT_EQ(content.size(), 5 + 12 + 4 + peakBytes);
  int32_t count = 0;
  memcpy(&count, content.constData() + 17, 4);
  EXPECT_EQ(count, peakBytes);
  EXPECT_FALSE(QFile::exists(vkd("x") + ".lck"));

  // The changed-metadata notice reaches the tree on the owner's thread.
  QCoreApplication::processEvents();
  EXPECT_EQ(textOf(map->getProperty("/Engine/Master/ChangedMetaDataFile")), "128/" + folder.path() + "/x.wav");

  source->unload(false);
  FakeLoadOwner second;
  DirectAccessSource again(&second, listener.get(), device.get());
  // A new source with a new owner starts from nothing, so peaks without one analysis call can only
  // come from the file. Both sources share the listener, which is why the decoded count goes on to
  // 2.
  again.loadFile(file("x.wav"), false, -1.0, false, false);
  EXPECT_EQ(second.analyseCalls, 0);
  EXPECT_EQ(second.peakValues, (2866500 + 255) / 256);
  EXPECT_EQ(second.count("readAnalysis 11"), 1);
  EXPECT_EQ(notifications.decoded.load(), 2);
  again.unload(false);
}

// A reader of silence that claims a length, as a damaged header might.
class ClaimingReader : public VelkFormatReader {
public:
  explicit ClaimingReader(int64_t frames) : VelkFormatReader(nullptr, "Claiming") {
    sampleRate = 44100;
    numChannels = 2;
    bitsPerSample = 32;
    usesFloatingPointData = true;
    lengthInSamples = frames;
  }
  // Entries of channels may be null and are skipped. The samples are floats behind int pointers,
  // as usesFloatingPointData announces. It succeeds at whatever position is asked, so a load that
  // accepted the claimed length would not be ended by a read error.
  bool readSamples(int* const* channels, int count, int offset, juce::int64, int frames) override {
    for (int c = 0; c < count; ++c)
      if (channels[c])
        std::fill_n(reinterpret_cast<float*>(channels[c]) + offset, frames, 0.0f);
    return true;
  }
};

// Decks count frames in 32 bits: a longer claim would reach them wrapped (negative, or short and
// then analysed for hours), so the loader refuses it and says why.
TEST_F(Loader, LengthsBeyondTheDecksCountsAreRefused) {
  // The planted file is empty; the fake FMOD slot supplies the reader for it, so only the claimed
  // length matters.
  FakeDecoderServices decoders;
  QFile track(folder.path() + "/claims.mp3");
  ASSERT_TRUE(track.open(QIODevice::WriteOnly));
  track.close();
  // Cut to 32 signed bits, 2^31 becomes -2147483648, 2^32 + 1000 becomes 1000 and the third claim
  // becomes -2257. The second is the treacherous one, since 1000 looks like a valid length. The
  // last claim is negative from the start.
  const int64_t claims[] = {int64_t(1) << 31, (int64_t(1) << 32) + 1000, int64_t(0xFFFFFFFF) * 1152 - 1105, -1};
  for (int64_t claim : claims) {
    SCOPED_TRACE(claim);
    decoders.fmod.makeReader = [claim] { return new ClaimingReader(claim); };
    FakeLoadOwner fresh;
    DirectAccessSource loader(&fresh, listener.get(), device.get());
    loader.setPaced(false);
    // Cleared in each round, so the warning found below must come from this claim and not from an
    // earlier one.
    capture.clear();
    loader.loadFile(file("claims.mp3"), false, -1.0, true, false);
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (loader.isThreadRunning() && Clock::now() < end)
      std::this_thread::yield();
    loader.unload(false);
    // The whole call list is compared: a refused length must not be preceded by an announced track
    // or length.
    EXPECT_EQ(fresh.calls(), QStringList{"reportLoadFailed"});
    EXPECT_TRUE(capture.warnings().contains(QStringLiteral("DirectAccessSource: %1 claims %2 frames, more than a deck "
                                                           "can play; it is not loaded")
                                                .arg(folder.path() + "/claims.mp3")
                                                .arg(claim)))
        << qPrintable(capture.warnings().join('\n'));
  }
}

TEST_F(Loader, UnsupportedFileIsRefusedAtOnce) {
  QFile ogg(folder.path() + "/song.ogg");
  ASSERT_TRUE(ogg.open(QIODevice::WriteOnly));
  ogg.close();
  // A threaded load is asked for, yet the owner is checked without waiting. The refusal must
  // therefore be reported before loadFile returns.
  source->loadFile(file("song.ogg"), false, -1.0, true, false);
  EXPECT_EQ(owner.calls(), QStringList{"reportLoadFailed"});
}

struct DamageCase {
  const char* name;
  QByteArray bytes;
};

TEST_F(Loader, DamagedAnalysisFilesFallBackToAnalysis) {
  ASSERT_TRUE(Fixtures::writeMono(file("m.wav"), 3000, 48000.0, 24));
  // Each case starts with the current version number, so the version check alone cannot reject it;
  // the reader has to notice the damage in what follows.
  const DamageCase cases[] = {
      {"huge peak count", AnalysisFileWriter(11).hasHeader(false).record(100.0).peaks(3, 0x7FFFFFFF).data()},
      {"cut mid-string", AnalysisFileWriter(11).hasHeader(true).strings(4).bytes("tit").data()},
      {"header only", AnalysisFileWriter(11).hasHeader(true).strings(13).data()},
      {"negative peak count", AnalysisFileWriter(11).hasHeader(false).record(100.0).peaks(3, -8).data()},
      {"foreign record", AnalysisFileWriter(11).hasHeader(false).int32(7).peaks(3).data()},
  };
  for (const DamageCase& c : cases) {
    QFile analysis(vkd("m"));
    ASSERT_TRUE(analysis.open(QIODevice::WriteOnly | QIODevice::Truncate));
    analysis.write(c.bytes);
    analysis.close();
    FakeLoadOwner fresh;
    DirectAccessSource loader(&fresh, listener.get(), device.get());
    loader.setPaced(false);
    loader.loadFile(file("m.wav"), false, -1.0, false, false);
    // All 3000 frames must be analysed again. They give 12 peaks (3255 / 256 rounded down), so
    // values taken from the damaged file before it was given up must not be left in the count.
    EXPECT_EQ(fresh.analysedFrames, 3000) << c.name;
    EXPECT_EQ(fresh.monoBlocks, fresh.analyseCalls) << c.name;
    EXPECT_EQ(fresh.peakValues, (3000 + 255) / 256) << c.name;
    loader.unload(false);
  }
}

TEST_F(Loader, PeakBlockOfAnOddSizeReadsTheWholeValues) {
  ASSERT_TRUE(Fixtures::writeMono(file("m.wav"), 3000));
  // The block states 22 bytes: five whole four-byte values and two bytes over. The five are used
  // and the rest is dropped.
  ASSERT_TRUE(AnalysisFileWriter(11).hasHeader(false).record(100.0).peaks(5, 22, 2).writeTo(
      juce::File(vkd("m").toUtf8().constData())));
  source->loadFile(file("m.wav"), false, -1.0, false, false);
  EXPECT_EQ(owner.analyseCalls, 0);
  EXPECT_EQ(owner.peakValues, 5);
  // The leftover bytes trip an assertion that only logs, so the load goes on and the warning is
  // the one trace of it.
  bool logged = false;
  for (const QString& line : capture.warnings())
    logged |= line.startsWith("Assertion failed(remainingLength == 0) ");
  EXPECT_TRUE(logged);
}

TEST_F(Loader, SampleWithoutTempoGuessesOneBar) {
  // The guess treats the whole sample as one bar of four beats. At 44100 Hz, 88200 frames last two
  // seconds, and four beats in two seconds are 120 a minute.
  ASSERT_TRUE(Fixtures::writeMono(file("s.wav"), 88200));
  owner.deck = -1;
  source->loadFile(file("s.wav"), true, -1.0, false, false);
  EXPECT_TRUE(owner.calls().contains("setTrackBpm 120"));
  EXPECT_TRUE(owner.calls().contains("setReferenceBpm 120"));
  bool logged = false;
  for (const QString& line : capture.debugLines())
    logged |= line.endsWith(" : Guessed tempo to: 120");
  EXPECT_TRUE(logged);
  // The observer counts deck 0 only, so this says that deck 0 was not told about a sample loaded
  // for deck -1.
  EXPECT_EQ(notifications.decoded.load(), 0);
  EXPECT_TRUE(QFile::exists(vkd("s")));
}

// No tempo can be worked out from a length of zero, so none is set, while the beat grid offset is
// still set to 0.
TEST_F(Loader, EmptySampleGuessesNothing) {
  ASSERT_TRUE(Fixtures::writeMono(file("e.wav"), 0));
  source->loadFile(file("e.wav"), true, -1.0, false, false);
  EXPECT_EQ(owner.count("setTrackBpm"), 0);
  EXPECT_EQ(owner.count("setBeatGridOffset 0"), 1);
}

TEST_F(Loader, StoppedDirectLoadWritesNothingAndReportsNothing) {
  ASSERT_TRUE(Fixtures::writeLong(file("x.wav"), 20 * 44100));
  // The callback runs inside the loader's own analysis call, which makes the stop land at a known
  // point. The loader has to see the request before a third call, hence exactly two calls below.
  owner.onAnalyse = [this](int call) {
    if (call == 2)
      source->signalThreadShouldExit();
  };
  loadAndWait(file("x.wav"));
  EXPECT_EQ(owner.analyseCalls, 2);
  EXPECT_EQ(owner.count("reportLoadFailed"), 0);
  EXPECT_EQ(notifications.decoded.load(), 0);
  // A partial analysis file would be taken for a complete one by the next load, so a stopped load
  // must leave none.
  EXPECT_FALSE(QFile::exists(vkd("x")));
  EXPECT_FALSE(source->isDecoded());
}

TEST_F(Loader, CdDriveLoadsDecodeIntoPrivateCacheFiles) {
  QTemporaryDir cache;
  // Sends the cache to a temporary folder for this test. The folder is declared first, so it
  // outlives the changed variable.
  ScopedEnvironment environment("XDG_CACHE_HOME", cache.path().toUtf8());
  const QString cacheFolder = cache.path() + "/Corvane/Velk/decoded";
  ASSERT_TRUE(Fixtures::writeLong(file("a.wav"), 100000));
  ASSERT_TRUE(Fixtures::writeMono(file("b.wav"), 3000));
  // Every file now counts as lying on a CD drive, which takes the load through a decoded cache
  // file instead of direct reads.
  source->setCdDrivePredicate([](const juce::File&) { return true; });
  loadAndWait(file("a.wav"));
  EXPECT_EQ(source->cacheFile().getFullPathName(), juce::String((cacheFolder + "/0.raw").toUtf8().constData()));
  // A cached frame is two 32-bit floats, eight bytes, so 100000 frames take 800000 bytes.
  EXPECT_EQ(QFile(cacheFolder + "/0.raw").size(), 100000 * 8);
  EXPECT_EQ(notifications.decoded.load(), 1);
  EXPECT_TRUE(frameWhenFilled(*source, 99999));

  FakeLoadOwner otherOwner;
  DirectAccessSource other(&otherOwner, listener.get(), device.get());
  other.setCdDrivePredicate([](const juce::File&) { return true; });
  other.loadFile(file("b.wav"), false, -1.0, false, false);
  // The first source still holds 0.raw, so the second one gets the next free number.
  EXPECT_EQ(other.cacheFile().getFileName(), juce::String("1.raw"));
  // One channel goes to both sides of the cache file.
  QFile monoCache(cacheFolder + "/1.raw");
  ASSERT_TRUE(monoCache.open(QIODevice::ReadOnly));
  const QByteArray frames = monoCache.readAll();
  ASSERT_EQ(frames.size(), 3000 * 8);
  float pair[2];
  // Frame 100 starts at byte 800, and its eight bytes are the left and the right sample.
  memcpy(pair, frames.constData() + 8 * 100, 8);
  EXPECT_EQ(pair[0], Fixtures::sine(100) * 0.5f);
  EXPECT_EQ(pair[1], pair[0]);
  EXPECT_FALSE(QFile::exists(vkd("a")));

  // A new track on the same source replaces the old cache file.
  other.loadFile(file("b.wav"), false, -1.0, false, false);
  // The name is free again only if the old file was removed before the new one was chosen;
  // otherwise this would be 2.raw.
  EXPECT_EQ(other.cacheFile().getFileName(), juce::String("1.raw"));
  EXPECT_TRUE(QFile::exists(cacheFolder + "/1.raw"));
  EXPECT_EQ(QDir(cacheFolder).entryList(QDir::Files).size(), 2);

  other.unload(true);
  source->unload(true);
  EXPECT_FALSE(QFile::exists(cacheFolder + "/0.raw"));
  EXPECT_FALSE(QFile::exists(cacheFolder + "/1.raw"));
  EXPECT_FALSE(QFile::exists(vkd("a")));
}

TEST_F(Loader, AudioCdTrackIsReadFromItsDrivesReader) {
  QTemporaryDir cache;
  ScopedEnvironment environment("XDG_CACHE_HOME", cache.path().toUtf8());
  ASSERT_TRUE(Fixtures::writeLong(file("disc.wav"), 300000));
  // The numbers are track boundaries on the disc: index 1 runs from frame 100000 to 250000, which
  // gives the 150000 frames announced below.
  FakeAudioCDReaderCache cds(file("disc.wav"), {0, 100000, 250000});
  // The .cda file stays empty. Its path alone leads to the disc, through trackPath and trackIndex.
  QFile track(folder.path() + "/Track02.cda");
  ASSERT_TRUE(track.open(QIODevice::WriteOnly));
  track.close();
  cds.trackPath = file("Track02.cda").getFullPathName();
  cds.trackIndex = 1;
  loadAndWait(file("Track02.cda"));
  EXPECT_TRUE(owner.calls().contains("announceLength 150000 44100"));
  EXPECT_GT(cds.lockedReads.load(), 0);
  double left = 0, right = 0;
  const auto end = Clock::now() + std::chrono::seconds(60);
  // Frame 7 of the track is frame 100007 of the disc. The right channel names its frame, so the
  // loop waits on that one and the left is checked afterwards.
  while (static_cast<float>(right) != Fixtures::ramp(100000 + 7) && Clock::now() < end)
    source->readFrame(7, false, &left, &right);
  EXPECT_EQ(static_cast<float>(left), Fixtures::sine(100000 + 7));
  EXPECT_FALSE(QFile::exists(vkd("Track02")));
}

TEST_F(Loader, StoppedCdDriveLoadReportsAFailure) {
  QTemporaryDir cache;
  ScopedEnvironment environment("XDG_CACHE_HOME", cache.path().toUtf8());
  ASSERT_TRUE(Fixtures::writeLong(file("a.wav"), 44100 * 30));
  source->setCdDrivePredicate([](const juce::File&) { return true; });
  // Unlike a stopped direct load, which reports nothing, a load through the cache file must tell
  // its owner once that it failed.
  owner.onAnalyse = [this](int call) {
    if (call == 1)
      source->signalThreadShouldExit();
  };
  loadAndWait(file("a.wav"));
  EXPECT_EQ(owner.count("reportLoadFailed"), 1);
}

TEST_F(Loader, ZeroConstantsKeepTheLastValidValue) {
  // Zero and -3 are unusable and must leave the earlier values in force, while 12 is a valid
  // version and is taken. The load then ends with the usual 12 peaks for 3000 frames.
  map->getProperty("/Constants/SliceLoadingDivisor")->setState(text("0"), false);
  map->getProperty("/Constants/WaveformDisplaySampling")->setState(text("-3"), false);
  map->getProperty("/Constants/PeakFileVersionNumber")->setState(text("12"), false);
  EXPECT_EQ(source->getPeakFileVersion(), 12);
  ASSERT_TRUE(Fixtures::writeMono(file("m.wav"), 3000));
  source->loadFile(file("m.wav"), false, -1.0, false, false);  // ends: the divisor stays 256
  EXPECT_EQ(owner.peakValues, (3000 + 255) / 256);
  EXPECT_EQ(source->getPeakFileVersion(), 11);  // no analysis file: the current version
}

TEST_F(Loader, AudioThreadReadsWithoutHeapLocksOrWaitsOnceWarm) {
  if (!Velk::ThreadActivity::isAvailable())
    GTEST_SKIP() << "sanitizer build: thread activity is not counted";
  ASSERT_TRUE(Fixtures::writeLong(file("x.wav"), 44100 * 3));
  loadAndWait(file("x.wav"));
  // One frame from each 44100-frame block: once all three are served, the 132300 frames of the
  // track are resident and the counted reads need no filling.
  for (int32_t frame : {5, 44100 + 5, 2 * 44100 + 5})
    ASSERT_TRUE(frameWhenFilled(*source, frame));
  const float* window = nullptr;
  const auto end = Clock::now() + std::chrono::seconds(60);
  // A null window means that its samples are not ready yet, so this part is warmed up before
  // counting too.
  while (!window && Clock::now() < end)
    window = source->getWindowSamples(0, 0, 1024);
  ASSERT_NE(window, nullptr);
  Velk::ThreadActivity::Total total;
  std::thread audio([&] {
    // The scope is opened inside the new thread, so starting that thread is not counted. The
    // totals are read only after the join.
    Velk::ThreadActivity::Scope counting(total);
    double l, r;
    for (int pass = 0; pass < 4; ++pass)
      for (int32_t frame = 0; frame < 44100 * 3; ++frame)
        source->readFrame(frame, false, &l, &r);
    source->getWindowSamples(0, 100, 512);
  });
  audio.join();
  EXPECT_EQ(total.counts().allocations(), 0) << total.counts();
  EXPECT_EQ(total.counts().mutexLocks, 0) << total.counts();
  EXPECT_EQ(total.counts().blockingCalls(), 0) << total.counts();
}

}  // namespace DirectAccessSourceTestLocal
