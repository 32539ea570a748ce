// The browser's track analysis on real files: click tracks of a known tempo (WAV and MP3) give the
// analysis file the engine's track loader reads without analysing again; the peaks of each block
// and channel; sources it must refuse without touching the previous analysis file; metainfo carried
// into the new file; progress; and stops from another thread, also one sent before the analysis.

#include <gtest/gtest.h>

#include <QFile>
#include <QtEndian>
#include <thread>
#include <vector>

#include "TagReaderFixtures.h"
#include "app/library/FMODReaderImpl.h"
#include "app/library/IProgressWatcher.h"
#include "app/library/TagReader.h"
#include "common/analysis/BeatDetector.h"
#include "common/analysis/BeatMap.h"
#include "engine/sources/LoadedTrack.h"
#include "engine/sources/beats/ClickTrack.h"
#include "engine/sources/beats/DetectorOwner.h"
#include "engine/sources/metadata/TagFixtures.h"
#include "fakes/WarningCapture.h"

namespace {

using TagReaderFixtures::bytesOf;
using TagReaderFixtures::Folder;
using TagReaderFixtures::writeBytes;

constexpr int kRate = 44100;
constexpr int kClickFrames = 30 * kRate;

/// A click track at 120 BPM as 16-bit stereo WAV.
bool clickWav(const QString& path, double seconds = 30.0) {
  const ClickTrack::Track track = ClickTrack::beatsOf(seconds, 120.0);
  const std::vector<float> mono = ClickTrack::samples(track);
  return TagReaderFixtures::wav16(path, track.frames, 2, [&](int, int frame) { return mono[size_t(frame)]; });
}

/// The same as MP3, encoded by lame.
bool clickMp3(const QString& path) {
  const QString source = path + ".source.wav";
  const bool made = clickWav(source) && TagFixtures::run("lame", {"--quiet", "-b", "192", source, path});
  QFile::remove(source);
  return made;
}

/// An analysis file taken apart.
struct VkdFile {
  int32_t version = 0;
  int flag = -1;
  QStringList strings;
  QByteArray data;

  explicit VkdFile(const QByteArray& bytes) {
    if (bytes.size() < 5)
      return;
    version = qFromLittleEndian<int32_t>(bytes.constData());
    flag = uint8_t(bytes[4]);
    int at = 5;
    for (int i = 0; i < 13 && at < bytes.size(); ++i) {
      const int end = bytes.indexOf('\0', at);
      if (end < 0)
        return;
      strings << QString::fromUtf8(bytes.mid(at, end - at));
      at = end + 1;
    }
    data = bytes.mid(at);
  }
  double bpm() const { return qFromLittleEndian<double>(data.constData()); }
  int32_t int32At(int offset) const { return qFromLittleEndian<int32_t>(data.constData() + offset); }
};

/// Reads the data block as the deck does: the cue record, then the detector's record (through a
/// detector of its own), then the peaks. False when any part does not read.
struct DataBlock {
  double bpm = 0.0;
  int32_t loopIn = 0, loopOut = 0, mainCue = 0;
  std::vector<int32_t> quickCues;
  std::vector<float> peaks;

  bool read(const QByteArray& data, int32_t frames) {
    juce::MemoryInputStream in(data.constData(), size_t(data.size()), false);
    if (in.getNumBytesRemaining() < 40)
      return false;
    bpm = in.readDouble();
    loopIn = in.readInt();
    loopOut = in.readInt();
    mainCue = in.readInt();
    for (int i = 0; i < 5; ++i)
      quickCues.push_back(in.readInt());
    BeatDetector detector(kRate, frames, std::make_shared<BeatMap>(double(frames) / kRate, kRate, false),
                          BeatDetectionContext{});
    if (!detector.readAnalysis(in, 11, false) || in.getNumBytesRemaining() < 4)
      return false;
    const int32_t bytes = in.readInt();
    if (bytes != in.getNumBytesRemaining() || bytes % 4 != 0)
      return false;
    for (int i = 0; i < bytes / 4; ++i)
      peaks.push_back(in.readFloat());
    return true;
  }
};

class RecordingWatcher : public IProgressWatcher {
public:
  void setTotal(int64_t totalBytes) override {
    calls << QStringLiteral("total %1").arg(totalBytes);
    total = totalBytes;
  }
  void setProgress(int64_t bytesDone) override {
    progress.push_back(bytesDone);
    if (onProgress)
      onProgress(bytesDone);
  }
  void finished() override { calls << QStringLiteral("finished"); }

  QStringList calls;
  int64_t total = -1;
  std::vector<int64_t> progress;
  std::function<void(int64_t)> onProgress;
};

/// The deck's reading of the data block: its cue record before the detector's.
class DeckLikeOwner : public DetectorOwner {
public:
  bool readAnalysis(juce::InputStream& in, int32_t version) override {
    if (in.getNumBytesRemaining() < 40)
      return false;
    bpm = in.readDouble();
    in.skipNextBytes(8 * 4);
    return DetectorOwner::readAnalysis(in, version);
  }
};

class TagReaderAnalysisTest : public ::testing::Test {
protected:
  /// Analyses path with a fresh watcher; the result of createVkdFile.
  bool analyse(const QString& path) {
    watcher = RecordingWatcher();
    return reader.setFile(path, true) && reader.createVkdFile(&watcher);
  }

  Folder folder;
  TagReader reader{nullptr, {}};
  RecordingWatcher watcher;
};

TEST_F(TagReaderAnalysisTest, ClickTracksGiveTheirTempoAndTheRecordsTheDeckReads) {
  struct Case {
    const char* name;
    std::function<bool(const QString&)> make;
    bool exact;  // the decoded length is the written one
  };
  const Case cases[] = {{"wav/click120.wav", [](const QString& p) { return clickWav(p); }, true},
                        {"mp3/click120.mp3", clickMp3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString audio = folder.path(c.name);
    ASSERT_TRUE(c.make(audio));
    ASSERT_TRUE(analyse(audio));
    const QByteArray bytes = bytesOf(vkdPathFor(audio));
    ASSERT_TRUE(bytes.size() > 0);
    ASSERT_TRUE(vkdPathFor(audio).endsWith("/click120.vkd"));
    const VkdFile file(bytes);
    EXPECT_EQ(file.version, 11);
    EXPECT_EQ(file.flag, 1);
    ASSERT_EQ(file.strings.size(), 13);
    EXPECT_NEAR(file.bpm(), 120.0, 0.5);
    EXPECT_EQ(file.strings[4], QString::number(file.bpm(), 'f', 1));
    EXPECT_EQ(file.strings[0], "click120");  // no artist tag: the file name
    EXPECT_EQ(file.strings[8], "");
    // The metainfo now held is the file's.
    EXPECT_EQ(reader.tag(4), file.strings[4]);

    DataBlock block;
    const int32_t frames = c.exact ? kClickFrames : file.int32At(12);
    ASSERT_TRUE(block.read(file.data, frames));
    EXPECT_EQ(block.bpm, file.bpm());
    EXPECT_EQ(block.loopIn, 0);
    EXPECT_EQ(block.mainCue, 0);
    EXPECT_EQ(block.quickCues, std::vector<int32_t>(5, -1));
    EXPECT_EQ(int64_t(block.peaks.size()), (int64_t(block.loopOut) + 255) / 256);
    if (c.exact) {
      EXPECT_EQ(block.loopOut, kClickFrames);
      EXPECT_EQ(block.peaks.size(), 5168u);
    } else {
      EXPECT_NEAR(block.loopOut, kClickFrames, 2 * 1152);
    }

    EXPECT_EQ(watcher.calls, (QStringList{QStringLiteral("total %1").arg(watcher.total), "finished"}));
    ASSERT_FALSE(watcher.progress.empty());
    EXPECT_TRUE(std::is_sorted(watcher.progress.begin(), watcher.progress.end()));
    EXPECT_EQ(watcher.progress.back(), watcher.total);
    EXPECT_FALSE(QFile::exists(vkdPathFor(audio) + ".tmp"));
    EXPECT_FALSE(QFile::exists(vkdPathFor(audio) + ".lck"));
  }
}

TEST_F(TagReaderAnalysisTest, TheEnginesLoaderTakesTheAnalysisWithoutAnalysingAgain) {
  DeckLikeOwner owner;
  LoadedTrack track(&owner);
  const juce::File audio = track.file("click.wav");
  const QString path = QString::fromUtf8(audio.getFullPathName().toRawUTF8());
  ASSERT_TRUE(clickWav(path));
  ASSERT_TRUE(analyse(path));
  const double bpm = VkdFile(bytesOf(vkdPathFor(path))).bpm();
  track.load(audio);
  EXPECT_EQ(owner.reads, 1);
  EXPECT_TRUE(owner.readResult);
  EXPECT_EQ(owner.analysedFrames, 0);
  EXPECT_EQ(owner.peakValues, 5168);
  ASSERT_TRUE(owner.detector);
  EXPECT_NEAR(owner.detector->getBpm(), bpm, 0.05);
}

TEST_F(TagReaderAnalysisTest, PeaksAreTheRmsOfEachBlockAndChannel) {
  struct Case {
    const char* name;
    int channels;
    std::function<float(int, int)> sample;
    std::vector<float> peaks;
  };
  // 16-bit values that are exact: 0.5, 0.25 and 0.125 full scale.
  const Case cases[] = {
      {"stereo",
       2,
       [](int c, int f) { return c == 1    ? 0.25f
                                 : f < 768 ? 0.5f
                                           : -0.125f; },
       {0.375f, 0.375f, 0.375f, 0.1875f}},
      {"mono", 1, [](int, int f) { return f < 256 ? -0.5f : 0.25f; }, {0.5f, 0.25f, 0.25f, 0.25f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString audio = folder.path(QStringLiteral("%1.wav").arg(c.name));
    ASSERT_TRUE(TagReaderFixtures::wav16(audio, 1000, c.channels, c.sample));
    ASSERT_TRUE(analyse(audio));
    const VkdFile file(bytesOf(vkdPathFor(audio)));
    DataBlock block;
    ASSERT_TRUE(block.read(file.data, 1000));
    EXPECT_EQ(block.loopOut, 1000);
    EXPECT_EQ(block.peaks, c.peaks);
  }
  const float values[] = {3.0f, -4.0f};
  EXPECT_FLOAT_EQ(blockRms(values, 2), std::sqrt(12.5f));
  EXPECT_FLOAT_EQ(blockRms(values, 1), 3.0f);
  EXPECT_EQ(blockRms(values, 0), 0.0f);
}

TEST_F(TagReaderAnalysisTest, AFailedAnalysisKeepsThePreviousFileAndLeavesNoTempo) {
  struct Case {
    const char* name;
    int frames, channels;
  };
  // A file without sound has nothing to analyse; one of six channels is refused, not mixed down.
  for (const Case& c : {Case{"empty", 0, 2}, Case{"six channels", 44100, 6}}) {
    SCOPED_TRACE(c.name);
    const QString click = folder.path("click.wav");
    ASSERT_TRUE(clickWav(click, 5.0));
    ASSERT_TRUE(analyse(click));
    ASSERT_FALSE(reader.tag(4).isEmpty());
    const QString audio = folder.path(QStringLiteral("%1.wav").arg(c.name));
    ASSERT_TRUE(TagReaderFixtures::wav16(audio, c.frames, c.channels, [](int, int f) { return f % 2 ? 0.5f : 0.0f; }));
    const QByteArray previous =
        AnalysisFileWriter(11).hasHeader(true).strings(4).string("99.0").strings(8).bytes("previous data").data();
    ASSERT_TRUE(writeBytes(vkdPathFor(audio), previous));
    EXPECT_FALSE(analyse(audio));
    EXPECT_EQ(bytesOf(vkdPathFor(audio)), previous);
    EXPECT_TRUE(watcher.calls.filter("finished").isEmpty());
    EXPECT_FALSE(QFile::exists(vkdPathFor(audio) + ".tmp"));
    // The last tempo belongs to the click track, not to this file.
    EXPECT_EQ(reader.tag(4), "99.0");
    QFile::remove(vkdPathFor(audio));
    EXPECT_FALSE(analyse(audio));
    EXPECT_FALSE(QFile::exists(vkdPathFor(audio)));
    EXPECT_EQ(reader.tag(4), "");
  }
}

// The decoding reader reports a six-channel source as it is and decodes none of it.
TEST(TagReaderDecoding, ASixChannelSourceShowsItsChannelsAndDecodesNothing) {
  Folder folder;
  const QString audio = folder.path("six.wav");
  ASSERT_TRUE(TagReaderFixtures::wav16(audio, 1000, 6, [](int, int) { return 0.25f; }));
  FMODReaderImpl decoder;
  ASSERT_TRUE(decoder.open(audio));
  ASSERT_TRUE(decoder.openForDecoding());
  EXPECT_EQ(decoder.channels(), 6);
  EXPECT_EQ(decoder.lengthFrames(), 1000);
  EXPECT_EQ(decoder.lengthBytes(), 1000 * 6 * 2);
  std::vector<float> left(1000), right(1000);
  EXPECT_EQ(decoder.readData(left.data(), right.data(), 1000 * 6 * 2), 0);
}

TEST_F(TagReaderAnalysisTest, EditedMetainfoIsCarriedIntoTheNewFile) {
  const QString audio = folder.path("edited.wav");
  ASSERT_TRUE(clickWav(audio, 5.0));
  AnalysisFileWriter edited(11);
  edited.hasHeader(true).string("Edited").string("Title").string("Album").string("1").string("99.0");
  edited.string("Am").string("(17)").string("5000").string("Comment").string("WAV").string("1411");
  edited.string("2001").string("Label").bytes("old data");
  ASSERT_TRUE(writeBytes(vkdPathFor(audio), edited.data()));
  ASSERT_TRUE(analyse(audio));
  const VkdFile file(bytesOf(vkdPathFor(audio)));
  EXPECT_EQ(file.strings, (QStringList{"Edited", "Title", "Album", "1", QString::number(file.bpm(), 'f', 1), "Am",
                                       "Rock", "5000", "", "WAV", "1411", "2001", "Label"}));
  EXPECT_NEAR(file.bpm(), 120.0, 1.0);
  EXPECT_EQ(reader.tag(0), "Edited");
}

TEST_F(TagReaderAnalysisTest, AStopFromAnotherThreadKeepsThePreviousFile) {
  const QString audio = folder.path("stopped.wav");
  ASSERT_TRUE(clickWav(audio));
  const QByteArray previous = AnalysisFileWriter(11).hasHeader(true).strings(13).bytes("previous data").data();
  ASSERT_TRUE(writeBytes(vkdPathFor(audio), previous));
  // Halfway through, the GUI thread stops the analysis; the analysis waits until it has.
  watcher.onProgress = [&](int64_t done) {
    if (done * 2 >= watcher.total && done < watcher.total)
      std::thread([&] { reader.cancel(); }).join();
  };
  ASSERT_TRUE(reader.setFile(audio, true));
  EXPECT_TRUE(reader.createVkdFile(&watcher));
  EXPECT_EQ(bytesOf(vkdPathFor(audio)), previous);
  EXPECT_FALSE(QFile::exists(vkdPathFor(audio) + ".tmp"));
  EXPECT_FALSE(QFile::exists(vkdPathFor(audio) + ".lck"));
  EXPECT_TRUE(watcher.calls.filter("finished").isEmpty());
  EXPECT_LT(watcher.progress.back(), watcher.total);
  // The stop was this analysis's: the next one runs to its end.
  ASSERT_TRUE(analyse(audio));
  EXPECT_EQ(VkdFile(bytesOf(vkdPathFor(audio))).data.size() > 20000, true);
}

TEST_F(TagReaderAnalysisTest, AStopSentBeforeTheAnalysisStartsIsNotLost) {
  const QString audio = folder.path("early.wav");
  ASSERT_TRUE(clickWav(audio, 5.0));
  const QByteArray previous = AnalysisFileWriter(11).hasHeader(true).strings(13).bytes("previous data").data();
  ASSERT_TRUE(writeBytes(vkdPathFor(audio), previous));
  std::thread([&] { reader.cancel(); }).join();
  EXPECT_TRUE(analyse(audio));
  EXPECT_EQ(bytesOf(vkdPathFor(audio)), previous);
  EXPECT_TRUE(watcher.calls.isEmpty());
  // The job thread forgets a stop when it takes the next job.
  reader.cancel();
  reader.resetCancel();
  EXPECT_TRUE(analyse(audio));
  EXPECT_EQ(watcher.calls.filter("finished").size(), 1);
  EXPECT_NE(bytesOf(vkdPathFor(audio)), previous);
}

}  // namespace
