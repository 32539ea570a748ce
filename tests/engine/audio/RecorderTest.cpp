// The master recorder and its background recorder against real files: recordings read back with
// JUCE and with soxi, the sample conversions, the order of a stop and a start, the overrun of a held
// writer thread, a format change during a recording, the sampler's reload of its recording, and a
// recording into a folder whose name is no valid UTF-8.
#include "engine/audio/Recorder.h"
#include "engine/core/DebugLine.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <thread>

#include "RecordingFiles.h"
#include "common/state/RefCounted.h"
#include "engine/audio/BackgroundRecorder.h"
#include "engine/core/EngineListener.h"
#include "fakes/CallLog.h"
#include "fakes/FakeTimeStretchableAudioSource.h"
#include "fakes/WarningCapture.h"
#include "platform/files/NativeNames.h"
#include "support/RawNames.h"

namespace RecordingTest {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

/// Waits (up to 10 s) until the writer thread has written everything queued.
bool drained(const BackgroundRecorder& recorder) {
  // A timeout gives false rather than a test failure, so the caller has to assert the result
  // before relying on an empty queue.
  return waitFor([&] { return recorder.queuedFrames() == 0; });
}

// A master recorder on a listener, with a folder for its files and JUCE's log captured.
class RecorderTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    listener->addObserver(&aborts);
    // Has to cover the largest block a test passes to record(), since the background recorder
    // refuses a block longer than this size.
    recorder.setBlockSize(kBlock);
  }

  QString file(const QString& name) const { return folder.filePath(name); }

  /// Starts a recording into path and returns its writer thread's id (0 when none came up).
  pid_t startWriting(const QString& path) {
    // The path is set before the start, and idle() then opens the file. The writer thread comes up
    // on its own time, so its id is polled for. The condition stores the id as a side effect,
    // which leaves writer at 0 if the wait times out.
    recorder.setOutputFile(path);
    recorder.start();
    recorder.idle();
    pid_t writer = 0;
    waitFor([&] { return (writer = writerThreadId()) != 0; });
    return writer;
  }

  void record(const std::vector<Block>& blocks) {
    for (const Block& block : blocks)
      recorder.process(block.left.data(), block.right.data(), static_cast<int>(block.left.size()));
  }

  // The order of these members matters, as they are destroyed from the last to the first. The
  // recorder holds a plain pointer to the listener and the listener one to aborts, so both must be
  // declared before their users.
  QTemporaryDir folder;
  LogCapture log;
  AbortObserver aborts;
  ilx::RefPtr<EngineListener> listener{new EngineListener(nullptr)};
  Recorder recorder{listener.get()};
};

// --- A recording, read back ---------------------------------------------------------------------

TEST_F(RecorderTest, TenBlocksMakeA16BitStereoFileOfExactlyTheirFramesThatJuceAndSoxiRead) {
  const QString path = file("master.wav");
  QFile old(path);
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  // The old content is longer than the new samples (5120 frames x 2 channels x 2 bytes = 20480
  // bytes) and does not begin with a WAV header, so a recording appended to it could not be read
  // back.
  old.write(QByteArray(100000, 'x'));  // an earlier file of that name is replaced
  old.close();

  const std::vector<Block> blocks = noiseBlocks(10);
  recorder.setOutputFile(path);
  recorder.start();
  recorder.idle();
  record(blocks);
  // Ten blocks of 512 frames. The count is checked before the stop because it follows the blocks
  // handed over, not the progress of the writer thread.
  EXPECT_EQ(recorder.framesRecorded(), 5120);
  recorder.stop();
  recorder.idle();

  const WavContents wav = readWav(path);
  ASSERT_TRUE(wav.opened);
  EXPECT_EQ(wav.bitsPerSample, 16);
  EXPECT_FALSE(wav.floatingPoint);
  EXPECT_EQ(wav.channels, 2);
  EXPECT_EQ(wav.sampleRate, 44100.0);
  ASSERT_EQ(wav.frames, 5120);
  const Block input = joined(blocks);
  for (size_t i = 0; i < input.left.size(); ++i) {
    // One step of tolerance allows for the scaling: 0.5 is stored as 16383, while 0.5 * 32768 is
    // 16384. The noise stays within 0.9 of full scale, so clipping plays no part here.
    ASSERT_NEAR(wav.left16[i], input.left[i] * 32768.0, 1.0) << "frame " << i;
    ASSERT_NEAR(wav.right16[i], input.right[i] * 32768.0, 1.0) << "frame " << i;
  }

  EXPECT_EQ(soxi("-s", path), "5120");
  EXPECT_EQ(soxi("-c", path), "2");
  EXPECT_EQ(soxi("-r", path), "44100");
  EXPECT_EQ(soxi("-b", path), "16");
  EXPECT_EQ(soxi("-e", path), "Signed Integer PCM");
  EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();

  // No idle() comes between this start and the check, so the count must go back to 0 in start()
  // itself and not when the request is carried out.
  recorder.start();
  EXPECT_EQ(recorder.framesRecorded(), 0) << "a new start counts from 0";
  recorder.stop();
  recorder.idle();
}

// A folder whose name is no valid UTF-8 (a Latin-1 "Café") reaches the recorder as the text
// NativeNames.h keeps it in; the recording is written into that folder, under the name's bytes.
TEST_F(RecorderTest, ARecordingGoesIntoAFolderNamedByAnyBytes) {
  TestSupport::RawFolder raw;
  ASSERT_TRUE(raw.isValid());
  const QByteArray native = TestSupport::rawPath(raw.path(), "Caf\xe9");
  ASSERT_TRUE(TestSupport::makeRawFolder(native));

  const std::vector<Block> blocks = noiseBlocks(4);
  // The byte 0xFF cannot occur in valid UTF-8, so the file's own name tests the decoding as well
  // as the folder's. The dot after it ends the hex escape.
  recorder.setOutputFile(Velk::decodeFileName(native + "/take \xff.wav"));
  recorder.start();
  recorder.idle();
  record(blocks);
  recorder.stop();
  recorder.idle();
  EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();

  // JUCE reads it back from a copy under a plain name.
  const QByteArray written = TestSupport::readRawFile(native + "/take \xff.wav");
  ASSERT_FALSE(written.isEmpty());
  QFile copy(file("copy.wav"));
  ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
  copy.write(written);
  copy.close();
  const WavContents wav = readWav(copy.fileName());
  ASSERT_EQ(wav.frames, 4 * kBlock);
  const Block input = joined(blocks);
  for (size_t i = 0; i < input.left.size(); ++i)
    ASSERT_NEAR(wav.left16[i], input.left[i] * 32768.0, 1.0) << "frame " << i;
}

// Four batches of three blocks (1536 frames) meet the recorder in its four states: off, started
// but not yet open, open, and stopped but not yet closed. The middle two are counted, 3072 frames,
// and the third alone reaches the file, 1536 frames.
TEST_F(RecorderTest, BlocksOutsideARunningRecordingReachNoFile) {
  const QString path = file("master.wav");
  recorder.setOutputFile(path);
  const std::vector<Block> blocks = noiseBlocks(3);

  record(blocks);  // switched off: nothing counted, nothing written
  EXPECT_EQ(recorder.framesRecorded(), 0);
  recorder.start();
  record(blocks);  // switched on, the file not open before the next tick: counted, not written
  EXPECT_EQ(recorder.framesRecorded(), 3 * kBlock);
  recorder.idle();
  record(blocks);
  recorder.stop();
  record(blocks);
  recorder.idle();

  EXPECT_EQ(recorder.framesRecorded(), 6 * kBlock);
  EXPECT_EQ(readWav(path).frames, 3 * kBlock);
}

TEST_F(RecorderTest, AStopWritesTheFramesTheWriterThreadLeftQueued) {
  const QString path = file("tail.wav");
  const pid_t writer = startWriting(path);
  ASSERT_NE(writer, 0);

  // The writer thread is held until the stop has asked it to end and waits for it: it then ends
  // without writing, and every frame is still queued when the stop is carried out.
  ThreadHold hold;
  // The writer is held before the first block is queued, so it cannot take any of them. The 5120
  // frames fit into the queue of 44100, so none is dropped either.
  ASSERT_TRUE(hold.hold(writer));
  const std::vector<Block> blocks = noiseBlocks(10);
  record(blocks);
  // The kernel's id of this test thread, which sleeping() needs to find it under /proc. It must be
  // taken here, as inside the releaser the same call would give the releaser's id.
  const pid_t engine = static_cast<pid_t>(syscall(SYS_gettid));
  // The release has to come from a second thread, because this one is busy in the stop while it is
  // being watched. The thread uses hold and engine by reference and is joined before they go out
  // of scope.
  std::thread releaser([&] {
    waitFor([&] { return sleeping(engine); });
    hold.release();
  });
  recorder.stop();
  releaser.join();
  recorder.idle();

  const WavContents wav = readWav(path);
  ASSERT_EQ(wav.frames, 5120);
  const Block input = joined(blocks);
  // The first left and the last right sample together show that the queue was written out from its
  // very beginning to its very end.
  EXPECT_NEAR(wav.left16.front(), input.left.front() * 32768.0, 1.0);
  EXPECT_NEAR(wav.right16.back(), input.right.back() * 32768.0, 1.0);
}

TEST_F(RecorderTest, AStopAndAStartPendingTogetherCloseTheFirstFileCompleteBeforeTheSecondOpens) {
  const QString first = file("first.wav");
  const QString second = file("second.wav");
  const std::vector<Block> blocks = noiseBlocks(5);
  recorder.setOutputFile(first);
  recorder.start();
  recorder.idle();
  record({blocks[0], blocks[1], blocks[2]});
  recorder.stop();
  // The path changes while the first file is still open and may have frames queued. Those frames
  // must still go into the first file, which the count of 3 * kBlock below shows.
  recorder.setOutputFile(second);
  recorder.start();
  recorder.idle();  // both at once

  const WavContents firstFile = readWav(first);
  ASSERT_EQ(firstFile.frames, 3 * kBlock) << "closed with every frame queued before the stop";
  EXPECT_NEAR(firstFile.left16.back(), blocks[2].left.back() * 32768.0, 1.0);
  // The second file exists before any block is recorded into it, so the one idle() has carried out
  // the start as well as the stop.
  EXPECT_TRUE(QFile::exists(second));

  record({blocks[3], blocks[4]});
  recorder.stop();
  recorder.idle();
  const WavContents secondFile = readWav(second);
  ASSERT_EQ(secondFile.frames, 2 * kBlock);
  EXPECT_NEAR(secondFile.left16.front(), blocks[3].left.front() * 32768.0, 1.0);
}

/// Collects what is written to standard error (the debug output) while it lives.
class DebugOutputCapture {
public:
  // Standard error is redirected at the descriptor, so output that bypasses the C stream is caught
  // too. The flush comes first so that text buffered earlier still goes to the old destination.
  DebugOutputCapture() : _file(std::tmpfile()) {
    std::fflush(stderr);
    _saved = dup(STDERR_FILENO);
    dup2(fileno(_file), STDERR_FILENO);
  }
  // Restoring comes before closing, so that descriptor 2 is back in place when the temporary file
  // goes away. After lines() has run, the restore does nothing.
  ~DebugOutputCapture() {
    restore();
    std::fclose(_file);
  }
  /// Ends the capture and returns the lines written.
  QStringList lines() {
    restore();
    QFile file;
    // A QFile opened on an existing FILE* does not close it, so closing stays with the destructor.
    file.open(_file, QIODevice::ReadOnly);
    // The duplicated descriptors share one file offset, which stands at the end of the captured
    // text. Without the seek nothing would be read.
    file.seek(0);
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
  }

private:
  void restore() {
    // A _saved of -1 marks a capture already ended. This lets both lines() and the destructor call
    // restore() without closing the saved descriptor twice.
    if (_saved < 0)
      return;
    // Text still buffered belongs to the capture and must reach the file before the descriptor is
    // switched back.
    std::fflush(stderr);
    dup2(_saved, STDERR_FILENO);
    close(_saved);
    _saved = -1;
  }
  std::FILE* _file;
  int _saved = -1;
};

TEST_F(RecorderTest, EveryOutputFileIsNotedInTheDebugOutputNotTheLogWhileDebugLinesAreWritten) {
  const QString path = file("master.wav");
  // The exchange switches the lines on and keeps the previous setting, which is put back further
  // down.
  const bool written = Velk::debugLinesWritten().exchange(true);
  QStringList lines;
  {
    DebugOutputCapture debug;
    recorder.setOutputFile(path);
    // The same path is set a second time on purpose: the two lines expected below show that an
    // unchanged path is noted again.
    recorder.setOutputFile(path);
    lines = debug.lines();
  }
  // Switched off, as in a release build started without VELK_DEBUG_LINES: nothing is written.
  Velk::debugLinesWritten() = false;
  QStringList quiet;
  {
    DebugOutputCapture debug;
    recorder.setOutputFile(path);
    quiet = debug.lines();
  }
  // Put back before the first ASSERT, which returns from the test on failure and would leave the
  // setting changed for the tests that run later in the process.
  Velk::debugLinesWritten() = written;
  ASSERT_EQ(lines.size(), 2);
  for (const QString& line : lines) {
    EXPECT_TRUE(line.contains(QRegularExpression("Recorder\\.cpp\\(\\d+\\) : OutputFile: "))) << line.toStdString();
    EXPECT_TRUE(line.endsWith(path)) << line.toStdString();
  }
  EXPECT_EQ(quiet, QStringList());
  EXPECT_TRUE(log.lines().isEmpty());
}

// --- Sample conversions ---------------------------------------------------------------------------

struct SampleCase {
  const char* name;
  double sample;
  int expected16;  // what the 16-bit file holds
};

// The two halves show that the conversion rounds downwards: 0.5 * 32767 = 16383.5 gives 16383, and
// -16383.5 gives -16384. The order counts, since the test below checks the right channel by index.
const SampleCase kSampleCases[] = {
    {"above full scale", 1.5, 32767},
    {"below full scale", -1.5, -32768},
    {"NaN", kNaN, 0},
    {"positive infinity", kInfinity, 32767},
    {"negative infinity", -kInfinity, -32768},
    {"full scale", 1.0, 32767},
    {"negative full scale", -1.0, -32768},
    {"half", 0.5, 16383},
    {"negative half", -0.5, -16384},
    {"silence", 0.0, 0},
};

TEST_F(RecorderTest, SixteenBitsClipAtFullScaleOnBothSidesAndWriteNaNAsSilence) {
  const QString path = file("clipped.wav");
  Block block;
  for (const SampleCase& c : kSampleCases) {
    block.left.push_back(c.sample);
    // The negated sample puts the opposite sign of each case through the right channel, and a
    // negated NaN is still a NaN.
    block.right.push_back(-c.sample);
  }
  recorder.setOutputFile(path);
  recorder.start();
  recorder.idle();
  record({block});
  recorder.stop();
  recorder.idle();

  const WavContents wav = readWav(path);
  ASSERT_EQ(wav.frames, static_cast<int64_t>(std::size(kSampleCases)));
  for (size_t i = 0; i < std::size(kSampleCases); ++i) {
    SCOPED_TRACE(kSampleCases[i].name);
    EXPECT_EQ(wav.left16[i], kSampleCases[i].expected16);
  }
  // The right channel holds the first three cases negated: 1.5 becomes -1.5 and clips at the
  // bottom, -1.5 becomes 1.5 and clips at the top.
  EXPECT_EQ(wav.right16[0], -32768) << "-1.5";
  EXPECT_EQ(wav.right16[1], 32767) << "1.5";
  EXPECT_EQ(wav.right16[2], 0) << "NaN";
}

TEST(BackgroundRecorder, ThirtyTwoBitsWriteTheFloatsBitForBit) {
  QTemporaryDir folder;
  const QString path = folder.filePath("sample.wav");
  Block block;
  // Values that a detour through integers, clipping or flushing to zero would alter: beyond full
  // scale, both zeros, a denormal and an infinity.
  const float values[] = {1.5f,
                          -1.5f,
                          0.0f,
                          -0.0f,
                          1e30f,
                          -1e-30f,
                          std::numeric_limits<float>::denorm_min(),
                          0.25f,
                          0.333333343f,
                          -kBlock,
                          std::numeric_limits<float>::infinity()};
  for (float value : values) {
    block.left.push_back(value);
    block.right.push_back(-value);
  }
  const Block noise = noiseBlocks(1, kBlock, 2.0).front();
  // Fills the block up to kBlock frames after the 11 chosen values, with noise of up to 2.0 and so
  // partly beyond full scale.
  for (size_t i = block.left.size(); i < kBlock; ++i) {
    // Rounded to float before it is recorded, so that the recorder's conversion from double is
    // exact and the bits can be compared.
    block.left.push_back(static_cast<float>(noise.left[i]));
    block.right.push_back(static_cast<float>(noise.right[i]));
  }

  BackgroundRecorder recorder(true, nullptr);
  recorder.setBlockSize(kBlock);
  recorder.setSampleRate(48000.0);
  recorder.setOutputFile(path);
  recorder.requestStart();
  recorder.applyPendingRequests();
  recorder.push(block.left.data(), block.right.data(), kBlock);
  recorder.requestStop();
  recorder.applyPendingRequests();

  const WavContents wav = readWav(path);
  ASSERT_EQ(wav.frames, kBlock);
  EXPECT_EQ(wav.bitsPerSample, 32);
  EXPECT_TRUE(wav.floatingPoint);
  EXPECT_EQ(wav.sampleRate, 48000.0);
  for (int i = 0; i < kBlock; ++i) {
    const float left = static_cast<float>(block.left[i]);
    const float right = static_cast<float>(block.right[i]);
    // The bytes are compared because == takes 0.0 and -0.0 for equal and would miss a lost sign.
    ASSERT_EQ(std::memcmp(&wav.leftFloat[i], &left, sizeof left), 0) << "frame " << i;
    ASSERT_EQ(std::memcmp(&wav.rightFloat[i], &right, sizeof right), 0) << "frame " << i;
  }
  EXPECT_EQ(soxi("-e", path), "Floating Point PCM");
  EXPECT_EQ(soxi("-b", path), "32");
  EXPECT_EQ(soxi("-r", path), "48000");
  EXPECT_EQ(soxi("-s", path), QString::number(kBlock));
}

// --- The writer thread falling behind -------------------------------------------------------------

TEST_F(RecorderTest, AHeldWriterKeepsTheBlocksThatFitInOrderAndTheNextTickReportsTheDroppedOnes) {
  const QString path = file("overrun.wav");
  const pid_t writer = startWriting(path);
  ASSERT_NE(writer, 0) << "a thread named BackGroundRecorder writes";

  ThreadHold hold;
  ASSERT_TRUE(hold.hold(writer));
  // Block n holds n in every sample, so the file shows which blocks were kept.
  for (int n = 0; n < 100; ++n) {
    // Block n becomes n / 128 * 32768 = n * 256 in the file. Neighbouring blocks thus lie 256
    // steps apart, far more than the tolerance of 1, and the last, 99 / 128, stays below full
    // scale.
    const std::vector<double> samples(kBlock, n / 128.0);
    recorder.process(samples.data(), samples.data(), kBlock);
  }
  // The queue takes 86 blocks, 44032 frames. The 68 frames left have no room for another 512, and
  // a block is dropped whole, so 100 - 86 = 14 are reported.
  recorder.idle();
  EXPECT_EQ(log.lines(), QStringList{"recorder overrun: 14 blocks dropped"});
  recorder.idle();
  EXPECT_EQ(log.lines().size(), 1) << "reported once";
  // Released before the stop, which waits for the writer thread to end.
  hold.release();
  recorder.stop();
  recorder.idle();
  EXPECT_TRUE(waitFor([] { return writerThreadId() == 0; })) << "the writer thread ends with the recording";

  const WavContents wav = readWav(path);
  ASSERT_EQ(wav.frames, 86 * kBlock);  // 44032 of the queue's 44100 frames
  for (int n = 0; n < 86; ++n) {
    // The first left and the last right sample of a block are checked, for block 1 the frames 512
    // and 1023, so a block cut short or shifted would show.
    ASSERT_NEAR(wav.left16[static_cast<size_t>(n * kBlock)], n * 256, 1) << "block " << n;
    ASSERT_NEAR(wav.right16[static_cast<size_t>(n * kBlock + kBlock - 1)], n * 256, 1) << "block " << n;
  }
  EXPECT_EQ(recorder.framesRecorded(), 100 * kBlock) << "the count is of the blocks handed over";
}

TEST(BackgroundRecorder, AFormatChangeDuringARecordingKeepsEveryFrameInOrder) {
  QTemporaryDir folder;
  const QString path = folder.filePath("resized.wav");
  BackgroundRecorder recorder(false, nullptr);
  recorder.setBlockSize(kBlock);
  recorder.setOutputFile(path);
  recorder.requestStart();
  recorder.applyPendingRequests();

  const std::vector<Block> large = noiseBlocks(20, kBlock, 0.9, 1);
  // A seed of its own makes these blocks differ from the large ones, so frames swapped or repeated
  // around the change would not match. Both lots make 10240 + 5120 = 15360 frames, which fit into
  // the queue even if the writer has taken none.
  const std::vector<Block> small = noiseBlocks(40, 128, 0.9, 2);
  for (const Block& block : large)
    recorder.push(block.left.data(), block.right.data(), kBlock);
  recorder.setBlockSize(128);  // the writer may be amid the large blocks
  for (const Block& block : small)
    recorder.push(block.left.data(), block.right.data(), 128);
  // The second change of size thus meets an empty queue, where the first could meet a writer at
  // work. The block after it is half the new size, which is allowed.
  ASSERT_TRUE(drained(recorder));
  recorder.setBlockSize(1024);
  recorder.push(large[0].left.data(), large[0].right.data(), kBlock);
  recorder.requestStop();
  recorder.applyPendingRequests();

  std::vector<Block> all = large;
  all.insert(all.end(), small.begin(), small.end());
  all.push_back(large[0]);
  const Block input = joined(all);
  const WavContents wav = readWav(path);
  ASSERT_EQ(wav.frames, static_cast<int64_t>(input.left.size()));
  for (size_t i = 0; i < input.left.size(); ++i)
    ASSERT_NEAR(wav.left16[i], input.left[i] * 32768.0, 1.0) << "frame " << i;
}

TEST(BackgroundRecorder, ABlockLargerThanTheBlockSizeIsRefused) {
  QTemporaryDir folder;
  const QString path = folder.filePath("refused.wav");
  BackgroundRecorder recorder(false, nullptr);
  recorder.setBlockSize(256);
  recorder.setOutputFile(path);
  recorder.requestStart();
  recorder.applyPendingRequests();
  const Block block = noiseBlocks(1).front();
  // Refused whole, not cut to fit: taking its first 256 frames would make the file 512 frames long
  // instead of 256. The negative count further down must add nothing either.
  recorder.push(block.left.data(), block.right.data(), kBlock);
  recorder.push(block.left.data(), block.right.data(), 256);
  recorder.push(block.left.data(), block.right.data(), -1);
  recorder.requestStop();
  recorder.applyPendingRequests();
  EXPECT_EQ(readWav(path).frames, 256);
}

// --- The sampler's reload ---------------------------------------------------------------------------

struct ReloadCase {
  const char* name;
  bool loop;
  double recordedBpm;
  // One line for each call on the source, in the order the calls must come.
  std::vector<std::string> expected;  // after the path of the load call
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
// raw bytes.
void PrintTo(const ReloadCase& c, std::ostream* out) {
  *out << c.name;
}

class SamplerReload : public ::testing::TestWithParam<ReloadCase> {};

TEST_P(SamplerReload, TheFinishedFileIsLoadedIntoTheSourceWithItsTempoLoopAndKeyLock) {
  const ReloadCase& c = GetParam();
  QTemporaryDir folder;
  const QString path = folder.filePath("Sample1.wav");
  // Declared before the source that logs into it, so that it outlives the source.
  CallLog calls;
  FakeTimeStretchableAudioSource source(calls);
  BackgroundRecorder recorder(true, nullptr);
  recorder.setBlockSize(kBlock);
  recorder.setOutputFile(path);
  recorder.requestStart();
  recorder.applyPendingRequests();
  const Block block = noiseBlocks(1).front();
  recorder.push(block.left.data(), block.right.data(), kBlock);
  // The target is passed as a callable that refers to the local source, so the source has to live
  // until the request is carried out below.
  recorder.requestStop([&] { return &source; }, c.loop, c.recordedBpm);
  EXPECT_TRUE(calls.calls().empty()) << "not before the stop is carried out";
  recorder.applyPendingRequests();

  const std::vector<Call> made = calls.calls();
  ASSERT_EQ(made.size(), 3u);
  EXPECT_EQ(made[0].text, path);
  std::vector<std::string> lines;
  for (Call call : made) {
    // The path differs from run to run with the temporary folder. It has been compared on its own
    // above and is blanked here so that the remaining text can be matched with fixed lines.
    call.text = QString();
    lines.push_back(call.line());
  }
  EXPECT_EQ(lines, c.expected);
  EXPECT_EQ(readWav(path).frames, kBlock) << "the file is complete when it is loaded";

  // A further stop, with no target of its own, must not load the file into the earlier source
  // again.
  recorder.requestStop();
  recorder.applyPendingRequests();
  EXPECT_EQ(calls.calls().size(), 3u) << "the target is used once";
}

// A loop hands its recorded tempo of 128 to the load call, and without a loop -1 stands in that
// place. The names come from the flag because GoogleTest does not allow the space in "no loop".
// They must be unique, so a third case needs another way of naming.
INSTANTIATE_TEST_SUITE_P(
    Stops, SamplerReload,
    ::testing::Values(
        ReloadCase{"loop", true, 128.0, {"source.load 1 128 1 0", "source.setLoopActive 1 1", "source.setKeyLock 1"}},
        ReloadCase{
            "no loop", false, 128.0, {"source.load 1 -1 1 0", "source.setLoopActive 0 1", "source.setKeyLock 1"}}),
    [](const ::testing::TestParamInfo<ReloadCase>& info) { return info.param.loop ? "Loop" : "NoLoop"; });

}  // namespace
}  // namespace RecordingTest
