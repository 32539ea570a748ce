// Recordings that fail: a file that cannot be created or replaced is reported at the tick that
// carries out the start, and a write that fails on the writer thread (in a child process whose files
// may not grow) is reported, and its file closed, by the next tick on the engine thread.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <atomic>
#include <thread>

#include "RecordingFiles.h"
#include "common/state/RefCounted.h"
#include "engine/audio/Recorder.h"
#include "engine/core/EngineListener.h"
#include "fakes/WarningCapture.h"

namespace RecordingTest {
namespace {

struct OpenFailure {
  const char* name;  // a test name
  // Makes what stands in the way in the folder; returns the output path.
  QString (*prepare)(const QDir& folder);
  // The report, with "%1" for the output path.
  const char* report;
};

void PrintTo(const OpenFailure& c, std::ostream* out) {
  *out << c.name;
}

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  file.write(bytes);
}

QString parentIsAFile(const QDir& folder) {
  writeFile(folder.filePath("plain"), "not a folder");
  return folder.filePath("plain/master.wav");
}

QString nonEmptyFolderOfTheName(const QDir& folder) {
  folder.mkdir("master.wav");
  writeFile(folder.filePath("master.wav/kept.txt"), "kept");
  return folder.filePath("master.wav");
}

QString emptyFolderOfTheName(const QDir& folder) {
  folder.mkdir("master.wav");
  return folder.filePath("master.wav");
}

class RecorderOpenFailure : public ::testing::TestWithParam<OpenFailure> {};

TEST_P(RecorderOpenFailure, IsReportedAtTheTickThenAbortedOnceAndWritesNothing) {
  const OpenFailure& c = GetParam();
  QTemporaryDir temporary;
  ASSERT_TRUE(temporary.isValid());
  const QDir folder(temporary.path());
  const QString path = c.prepare(folder);
  const QStringList before = folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

  LogCapture log;
  AbortObserver aborts;
  ilx::RefPtr<EngineListener> listener{new EngineListener(nullptr)};
  listener->addObserver(&aborts);
  Recorder recorder(listener.get());
  recorder.setBlockSize(kBlock);
  recorder.setOutputFile(path);
  recorder.start();
  EXPECT_EQ(aborts.count, 0) << "not before the tick";
  recorder.idle();

  const QString report = QString::fromUtf8(c.report).replace(QStringLiteral("%1"), path);
  EXPECT_EQ(log.lines(), (QStringList{report, "Aborting recording"}));
  EXPECT_EQ(aborts.count, 1);
  EXPECT_EQ(aborts.onThread, std::this_thread::get_id());

  // Still switched on until the master node's stop arrives: blocks are counted and go nowhere.
  const Block block = noiseBlocks(1).front();
  recorder.process(block.left.data(), block.right.data(), kBlock);
  EXPECT_EQ(recorder.framesRecorded(), kBlock);
  recorder.stop();
  recorder.idle();
  EXPECT_EQ(aborts.count, 1) << "once";
  EXPECT_EQ(folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
  EXPECT_FALSE(QFileInfo(path).isFile());
}

INSTANTIATE_TEST_SUITE_P(
    Paths, RecorderOpenFailure,
    ::testing::Values(
        OpenFailure{"ParentIsAFile", parentIsAFile, "Couldn't create output file: %1"},
        OpenFailure{"NonEmptyFolderOfTheName", nonEmptyFolderOfTheName, "Couldn't open the file for recording"},
        OpenFailure{"EmptyFolderOfTheName", emptyFolderOfTheName, "Couldn't open the file for recording"}),
    [](const ::testing::TestParamInfo<OpenFailure>& info) { return std::string(info.param.name); });

TEST(RecorderFailure, WithTheListenerGoneTheAbortIsOnlyLogged) {
  QTemporaryDir temporary;
  LogCapture log;
  AbortObserver aborts;
  auto* listener = new EngineListener(nullptr);
  ilx::RefPtr<EngineListener> holder{listener};
  listener->addObserver(&aborts);
  Recorder recorder(listener);
  holder = nullptr;
  recorder.setOutputFile(temporary.filePath("missing/master.wav"));
  recorder.start();
  recorder.idle();
  EXPECT_EQ(log.lines().last(), "Aborting recording");
  EXPECT_EQ(aborts.count, 0);
}

TEST(RecorderFailure, AFailedWriteIsReportedAndItsFileClosedByTheNextTick) {
  QTemporaryDir temporary;
  const QString path = temporary.filePath("limited.wav");
  QProcess child;
  child.start(QStringLiteral(VELK_SIZE_LIMITED_RECORDING), {path});
  ASSERT_TRUE(child.waitForFinished(120000));
  const QString output = QString::fromUtf8(child.readAllStandardOutput());
  ASSERT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
  ASSERT_EQ(child.exitCode(), 0) << output.toStdString();

  QStringList lines = output.split('\n', Qt::SkipEmptyParts);
  // Overruns may come while the writer fails; they are not what this test is about.
  lines = lines.filter(QRegularExpression("^(?!log: recorder overrun)"));
  EXPECT_EQ(lines, (QStringList{"log: Error writing to recorder file", "log: Aborting recording", "aborted 1 engine",
                                "file closed", "aborted 1", "done"}));
  const WavContents wav = readWav(path);
  EXPECT_TRUE(wav.opened) << "the header was completed when the file closed";
  EXPECT_LE(QFileInfo(path).size(), 64 * 1024);
}

}  // namespace
}  // namespace RecordingTest
