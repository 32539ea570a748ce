// Audio CD tracks: which drive and track a path names, the drive readers the cache shares and
// lets go, a disc image read through libcdio, and CD track loads through the real track loader
// (its private cache file, reads one at a time across loaders).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <cmath>
#include <thread>

#include "common/analysis/PeakFileManager.h"
#include "common/state/StateMap.h"
#include "common/state/StateTestSupport.h"
#include "engine/core/EngineListener.h"
#include "engine/sources/DirectAccessSource.h"
#include "fakes/FakeDevice.h"
#include "fakes/FakeLoadOwner.h"
#include "platform/cdda/CdDiscReader.h"
#include "platform/cdda/CdDriveList.h"
#include "platform/cdda/CdReaderCache.h"
#include "support/ScopedEnvironment.h"
#include "support/WaitUntil.h"

namespace {

// One second of sound at 44.1 kHz. CountingReader lays its three tracks end to end at this
// spacing, so they start at frames 0, 44100 and 88200.
constexpr int kTrackFrames = 44100;

// A drive's reader that counts its reads and notes any two that overlap: the cache's read lock
// must keep every loader's reads apart.
class CountingReader : public Velk::CdAudioReader {
public:
  CountingReader() : Velk::CdAudioReader(nullptr, "CD Audio") {
    // The float flag has to match readSamples, which stores floats through the int pointers it is
    // given.
    sampleRate = 44100;
    numChannels = 2;
    bitsPerSample = 32;
    usesFloatingPointData = true;
    lengthInSamples = 3 * kTrackFrames;
  }
  int trackCount() const override { return 3; }
  // Tracks count from 0. An index past the last clamps to 3, the disc's end at 132300, so the next
  // start minus a track's own gives the length of the last track too.
  int64_t trackStart(int track) const override { return int64_t(std::min(track, 3)) * kTrackFrames; }
  bool readSamples(int* const* destination, int channels, int offset, juce::int64 start, int count) override {
    // fetch_add returns the count before this call, so anything but 0 means another thread is
    // still inside. The flag is not cleared again, so this read and the later ones return false.
    if (inside.fetch_add(1) != 0)
      overlapped = true;
    for (int spin = 0; spin < 50; ++spin)
      std::this_thread::yield();  // widens the window an unguarded second reader would hit
    // Null channels are skipped. The samples form a ramp over the whole disc: frame 66150 of
    // 132300 gives 0.5.
    for (int c = 0; c < channels; ++c)
      if (destination[c])
        for (int i = 0; i < count; ++i)
          reinterpret_cast<float*>(destination[c])[offset + i] = float(start + i) / float(lengthInSamples);
    ++reads;
    inside.fetch_sub(1);
    return !overlapped;
  }
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::atomic<int> reads{0};
};

// Drive and track are zero-based, so Track12 on the second drive is 1 and 11. Both are ignored
// when found is false.
struct PathCase {
  const char* path;
  bool found;
  int drive;
  int track;
};

TEST(CdReaderCache, PathsNameADriveAndATrack) {
  Velk::CdReaderCache cache({"/dev/sr0", "/dev/sr1"}, [](const std::string&) { return nullptr; });
  const PathCase cases[] = {{"/dev/sr0/Track01.cda", true, 0, 0},   {"/dev/sr1/Track12.cda", true, 1, 11},
                            {"/dev/sr0/TRACK01.CDA", false, 0, 0},  {"/dev/sr2/Track01.cda", false, 0, 0},
                            {"/dev/sr0x/Track01.cda", false, 0, 0}, {"/dev/sr0/Track01.mp3", false, 0, 0},
                            {"/dev/sr0/Track00.cda", false, 0, 0},  {"/dev/Track01.cda", false, 0, 0}};
  for (const PathCase& c : cases) {
    // -7 is no valid index, so finding it afterwards shows that a refused path leaves both outputs
    // untouched.
    int drive = -7, track = -7;
    EXPECT_EQ(cache.parseCdaPath(c.path, drive, track), c.found) << c.path;
    EXPECT_EQ(drive, c.found ? c.drive : -7) << c.path;
    EXPECT_EQ(track, c.found ? c.track : -7) << c.path;
  }
  EXPECT_FALSE(AudioCDReaderCache::isCdTrackPath("/dev/sr0/Track01.cda"));  // not registered
  AudioCDReaderCache::setProcess(&cache);
  EXPECT_TRUE(AudioCDReaderCache::isCdTrackPath("/dev/sr0/Track01.cda"));
  // The cache is a local, so it is unregistered before it goes out of scope and leaves a dangling
  // pointer behind.
  AudioCDReaderCache::setProcess(nullptr);
}

TEST(CdReaderCache, TheMachinesDrivesAreDevicePaths) {
  // On a machine without drives the loop has nothing to check and the test passes.
  for (const std::string& drive : Velk::systemCdDrives())
    EXPECT_EQ(drive.rfind("/dev/", 0), 0u) << drive;
}

TEST(CdReaderCache, ReadersAreSharedWhileUsedAndOpenedAgainAfter) {
  int opened = 0;
  bool fails = false;
  Velk::CdReaderCache cache({"/dev/sr0", "/dev/sr1"},
                            [&](const std::string& drive) -> std::shared_ptr<Velk::CdAudioReader> {
                              ++opened;
                              EXPECT_EQ(drive, "/dev/sr1");
                              return fails ? nullptr : std::make_shared<CountingReader>();
                            });
  {
    // Both handles end with this block. The open that follows brings the count to 2, which shows
    // that the cache itself does not keep an unused reader alive.
    std::shared_ptr<VelkFormatReader> a = cache.getReader(1);
    std::shared_ptr<VelkFormatReader> b = cache.getReader(1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(cache.trackStart(1, 2), 2 * kTrackFrames);
  }
  EXPECT_NE(cache.getReader(1), nullptr);
  EXPECT_EQ(opened, 2);
  // Indices outside the two drives give null without calling the opener: the count is still 2 here
  // and reaches 3 only through the failing open below.
  EXPECT_EQ(cache.getReader(2), nullptr);
  EXPECT_EQ(cache.getReader(-1), nullptr);
  fails = true;
  EXPECT_EQ(cache.getReader(1), nullptr);
  EXPECT_EQ(opened, 3);
}

// A BIN/CUE image of two audio tracks (2 s and 1 s of 16-bit stereo), and its samples.
class DiscImage {
public:
  explicit DiscImage(const QString& folder) : cue(folder + "/disc.cue") {
    // Both files are closed, and so flushed, when the constructor returns, before a test opens the
    // sheet.
    QFile bin(folder + "/disc.bin");
    if (!bin.open(QIODevice::WriteOnly))
      return;
    for (int frame = 0; frame < 3 * 44100; ++frame)
      for (int c = 0; c < 2; ++c) {
        const int16_t value = sample(c, frame);
        // Low byte first: 258 is written as 2, 1.
        const char bytes[2] = {char(value & 0xFF), char((value >> 8) & 0xFF)};
        bin.write(bytes, 2);
      }
    // The second index, 00:02:00, is two seconds of 75 sectors with 588 frames each, which puts
    // track 2 at frame 88200.
    QFile sheet(cue);
    if (sheet.open(QIODevice::WriteOnly))
      sheet.write(
          "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
          "  TRACK 02 AUDIO\n    INDEX 01 00:02:00\n");
  }
  // The frame counts from the start of the disc, not of the track. Only the right channel changes
  // pitch at frame 88200, so it is the one that tells the tracks apart.
  static int16_t sample(int channel, int frame) {
    const double hz = channel == 0 ? 440.0 : (frame < 2 * 44100 ? 660.0 : 550.0);
    return int16_t(std::lround(9000 * std::sin(2 * M_PI * hz * frame / 44100.0)));
  }
  QString cue;
};

TEST(CdDiscReader, ReadsTheTracksOfADiscImage) {
  QTemporaryDir folder;
  DiscImage image(folder.path());
  std::shared_ptr<Velk::CdAudioReader> reader = Velk::CdDiscReader::open(image.cue.toStdString());
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->trackCount(), 2);
  EXPECT_EQ(reader->trackStart(1), 2 * 44100);
  // The index after the last track gives the end of the disc.
  EXPECT_EQ(reader->trackStart(2), 3 * 44100);
  EXPECT_EQ(reader->lengthInSamples, 3 * 44100);
  juce::AudioBuffer<float> frames(2, 588);
  ASSERT_TRUE(reader->read(&frames, 0, 588, reader->trackStart(1), true, true));
  // A 16-bit value divided by 32768 is exact in a float, so the comparison needs no tolerance.
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < 588; ++i)
      ASSERT_EQ(frames.getSample(c, i), DiscImage::sample(c, 2 * 44100 + i) / 32768.0f) << c << " " << i;
  EXPECT_EQ(Velk::CdDiscReader::open(folder.path().toStdString() + "/none.cue"), nullptr);
}

class CdLoads : public ::testing::Test {
protected:
  void SetUp() override { PeakFileManager::createInstance(); }
  void TearDown() override {
    // Runs even when a failed ASSERT ends the test early, so the pointer to the test's local cache
    // does not reach the next test.
    AudioCDReaderCache::setProcess(nullptr);
    PeakFileManager::destroyInstance();
  }
  std::unique_ptr<DirectAccessSource> loader(FakeLoadOwner& owner) {
    auto source = std::make_unique<DirectAccessSource>(&owner, listener.get(), device.get());
    source->setPaced(false);
    return source;
  }
  static void waitEnded(DirectAccessSource& source) {
    // A failed ASSERT returns from this helper only, not from the test that called it.
    ASSERT_TRUE(TestSupport::waitFor([&] { return !source.isThreadRunning(); }, 120000));
  }

  QTemporaryDir cacheHome;
  // Declared after cacheHome because it uses its path. Members are built before SetUp runs, so the
  // variable is in place when the peak file manager is created.
  ScopedEnvironment environment{"XDG_CACHE_HOME", cacheHome.path().toUtf8()};
  MapWithFactory map{nullptr};
  ilx::RefPtr<EngineListener> listener{new EngineListener(map.map.get())};
  ilx::RefPtr<FakeDevice> device{new FakeDevice};
};

TEST_F(CdLoads, ATrackOfADiscImageFillsAPrivateCacheFileRemovedOnUnload) {
  QTemporaryDir folder;
  DiscImage image(folder.path());
  // The sheet's path plays the drive, so a track's path is the sheet's with "/Track02.cda" added,
  // though the sheet is a file and not a folder.
  Velk::CdReaderCache cache({image.cue.toStdString()}, &Velk::CdDiscReader::open);
  AudioCDReaderCache::setProcess(&cache);
  FakeLoadOwner owner;
  std::unique_ptr<DirectAccessSource> source = loader(owner);
  const juce::File track(juce::String::fromUTF8((image.cue + "/Track02.cda").toUtf8().constData()));
  source->loadFile(track, false, -1.0, true, false);
  waitEnded(*source);
  EXPECT_TRUE(owner.calls().contains("announceLength 44100 44100")) << qPrintable(owner.calls().join('\n'));
  EXPECT_EQ(owner.count("reportLoadFailed"), 0);
  const juce::File cacheFile = source->cacheFile();
  ASSERT_TRUE(cacheFile.existsAsFile());
  EXPECT_TRUE(cacheFile.getFullPathName().startsWith(juce::String::fromUTF8(cacheHome.path().toUtf8().constData())));
  // One second of track: 44100 frames of 2 channels at 4 bytes, 352800 bytes.
  EXPECT_EQ(cacheFile.getSize(), int64_t(44100) * 2 * 4);
  double left = 0, right = 0;
  // Frame 10 of the left channel is about 0.16, so a zero can only mean that the data is not there
  // yet. Frame 0 would not do, as the tone starts at zero.
  ASSERT_TRUE(TestSupport::waitFor(
      [&] {
        source->readFrame(10, false, &left, &right);
        return left != 0.0;
      },
      60000));
  EXPECT_FLOAT_EQ(float(left), DiscImage::sample(0, 2 * 44100 + 10) / 32768.0f);
  source->unload(true);
  EXPECT_FALSE(cacheFile.existsAsFile());
}

TEST_F(CdLoads, TwoLoadsOnOneDriveShareItsReaderAndNeverReadAtOnce) {
  int opened = 0;
  std::shared_ptr<CountingReader> last;
  Velk::CdReaderCache cache({"/dev/sr0"}, [&](const std::string&) {
    ++opened;
    last = std::make_shared<CountingReader>();
    return last;
  });
  AudioCDReaderCache::setProcess(&cache);
  FakeLoadOwner firstOwner, secondOwner(1);
  std::unique_ptr<DirectAccessSource> first = loader(firstOwner);
  std::unique_ptr<DirectAccessSource> second = loader(secondOwner);
  // Both loads start before either is waited for, so that their reads have the chance to collide.
  first->loadFile(juce::File("/dev/sr0/Track01.cda"), false, -1.0, true, false);
  second->loadFile(juce::File("/dev/sr0/Track03.cda"), false, -1.0, true, false);
  waitEnded(*first);
  waitEnded(*second);
  std::weak_ptr<CountingReader> used = last;
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(opened, 1);
  EXPECT_FALSE(last->overlapped.load());
  EXPECT_GT(last->reads.load(), 1);
  EXPECT_EQ(firstOwner.count("reportLoadFailed") + secondOwner.count("reportLoadFailed"), 0);
  // This reference would keep the reader alive. Without it, the weak pointer expires only if both
  // sources and the cache have let go.
  last.reset();
  first->unload(true);
  second->unload(true);
  EXPECT_TRUE(used.expired());
  EXPECT_NE(cache.getReader(0), nullptr);
  EXPECT_EQ(opened, 2);
}

}  // namespace
