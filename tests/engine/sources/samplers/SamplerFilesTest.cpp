// A sampler's sample file and its analysis file moving together: rename (onto its own name, onto a
// new or an existing name, onto another file system, into a folder that does not exist) and save-as
// (a move that may fail), with real files in temporary folders, among them files named by bytes
// that are no valid UTF-8.

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include "engine/sources/samplers/SampleFiles.h"
#include "engine/sources/samplers/SamplerRig.h"
#include "platform/files/NativeNames.h"
#include "support/RawNames.h"

namespace {

class SamplerFiles : public SamplerRig {
protected:
  /// Sample001.wav loaded into unit 0, with the analysis file its load wrote.
  QString loadedSample() {
    const QString sample = rampSample("Sample001.wav", 20000);
    loadSample(0, sample);
    waitForLoader();
    EXPECT_TRUE(exists("Sample001.vkd"));
    return sample;
  }
  /// The loader writes the analysis file last, then ends.
  void waitForLoader() {
    EXPECT_TRUE(TestSupport::waitFor([&] { return !rack.unit(0).source().trackLoader()->isThreadRunning(); }, 60000));
  }
  bool exists(const QString& name) const { return QFileInfo(folder.path() + "/" + name).isFile(); }
  /// Ticks that let the unit's released sources go (a released source writes its analysis file).
  void releaseOldSources() {
    for (int i = 0; i < 3; ++i)
      rack.idle();
    EXPECT_EQ(rack.unit(0).sourceSlot().retiredCount(), 0);
  }
  void expectLoaded(const QString& sample) {
    EXPECT_EQ(rack.unit(0).sampleFile(), sample);
    EXPECT_EQ(rack.unit(0).source().getFileName(), sample);
    EXPECT_TRUE(TestSupport::waitFor([&] { return rack.unit(0).source().isFullyDecoded(); }, 60000));
  }

  LogLines log;
};

TEST_F(SamplerFiles, RenameOntoItsOwnNameKeepsTheFilesAndReloads) {
  const QString sample = loadedSample();
  rack.renameSampler(0, folder.path() + "/./Sample001.wav");
  releaseOldSources();
  EXPECT_TRUE(exists("Sample001.wav"));
  EXPECT_TRUE(exists("Sample001.vkd"));
  EXPECT_EQ(readWav(sample).frames, 20000);
  EXPECT_EQ(rack.unit(0).source().getFileName(), sample);
}

TEST_F(SamplerFiles, RenameMovesTheSampleAndItsAnalysisAndLoadsIt) {
  loadedSample();
  rack.renameSampler(0, path("Loop A.wav"));
  releaseOldSources();
  EXPECT_TRUE(exists("Loop A.wav"));
  EXPECT_TRUE(exists("Loop A.vkd"));
  EXPECT_FALSE(exists("Sample001.wav"));
  EXPECT_FALSE(exists("Sample001.vkd"));
  expectLoaded(path("Loop A.wav"));
}

TEST_F(SamplerFiles, RenameReplacesAnExistingTarget) {
  loadedSample();
  rampSample("Taken.wav", 500);
  rack.renameSampler(0, path("Taken.wav"));
  releaseOldSources();
  EXPECT_EQ(readWav(path("Taken.wav")).frames, 20000);
  EXPECT_FALSE(exists("Sample001.wav"));
  expectLoaded(path("Taken.wav"));
}

TEST_F(SamplerFiles, RenameOntoAnotherFileSystemCopiesThenRemoves) {
  QTemporaryDir other(QStringLiteral("/dev/shm/samplers-XXXXXX"));
  ASSERT_TRUE(other.isValid());
  loadedSample();
  const QString target = other.path() + "/Moved.wav";
  rack.renameSampler(0, target);
  releaseOldSources();
  EXPECT_EQ(readWav(target).frames, 20000);
  EXPECT_TRUE(QFileInfo(other.path() + "/Moved.vkd").isFile());
  EXPECT_FALSE(QFileInfo(target + ".part").exists());
  EXPECT_FALSE(exists("Sample001.wav"));
  expectLoaded(target);
}

TEST_F(SamplerFiles, AFailedRenameKeepsAndReloadsTheOldName) {
  const QString sample = loadedSample();
  rack.renameSampler(0, path("missing/Loop.wav"));
  releaseOldSources();
  EXPECT_TRUE(exists("Sample001.wav"));
  EXPECT_TRUE(exists("Sample001.vkd"));
  EXPECT_EQ(log.count("could not rename"), 1);
  expectLoaded(sample);
}

TEST_F(SamplerFiles, SaveAsMovesBothFilesAndTakesTheNewName) {
  loadedSample();
  rack.saveSamplerAs(0, path("Kept.wav"));
  releaseOldSources();
  EXPECT_TRUE(exists("Kept.wav"));
  EXPECT_TRUE(exists("Kept.vkd"));
  EXPECT_FALSE(exists("Sample001.wav"));
  EXPECT_EQ(rack.unit(0).sampleFile(), path("Kept.wav"));
  // The source keeps what it loaded and no longer writes an analysis file under the old name.
  rack.setSamplerName(0, QString());
  releaseOldSources();
  EXPECT_FALSE(exists("Sample001.vkd"));
}

TEST_F(SamplerFiles, AFailedSaveAsKeepsTheOldNameAndLogs) {
  const QString sample = loadedSample();
  rampSample("plain.wav", 10);
  rack.saveSamplerAs(0, path("plain.wav/Kept.wav"));
  EXPECT_EQ(rack.unit(0).sampleFile(), sample);
  EXPECT_TRUE(exists("Sample001.wav"));
  EXPECT_TRUE(exists("Sample001.vkd"));
  EXPECT_EQ(log.count("could not move"), 1);
}

TEST_F(SamplerFiles, WithoutASampleFileNothingMoves) {
  rampSample("Sample001.wav", 100);
  rack.saveSamplerAs(1, path("Other.wav"));
  rack.renameSampler(1, path("Other.wav"));
  EXPECT_TRUE(exists("Sample001.wav"));
  EXPECT_FALSE(exists("Other.wav"));
  EXPECT_EQ(log.count("Assertion failed"), 2);
}

TEST_F(SamplerFiles, SamplesNamedByAnyBytesMoveWithTheirAnalysis) {
  TestSupport::RawFolder raw;
  TestSupport::RawFolder otherSystem(QStringLiteral("/dev/shm"));
  ASSERT_TRUE(raw.isValid());
  ASSERT_TRUE(otherSystem.isValid());
  const QByteArray wav = TestSupport::readRawFile(QFile::encodeName(rampSample("source.wav", 20000)));
  const QByteArray first = TestSupport::rawPath(raw.path(), "Caf\xe9.wav");
  ASSERT_TRUE(TestSupport::writeRawFile(first, wav));
  loadSample(0, Velk::decodeFileName(first));
  waitForLoader();
  ASSERT_FALSE(TestSupport::readRawFile(TestSupport::rawPath(raw.path(), "Caf\xe9.vkd")).isEmpty());

  struct Case {
    const char* why;
    QString folder;
    QByteArray from, to;  // without extension: from in raw, to in folder
    bool rename;
  };
  const Case cases[] = {
      {"a rename in its folder", raw.path(), "Caf\xe9", "D\xe9j\xe0", true},
      {"a save-as onto another file system", otherSystem.path(), "D\xe9j\xe0", "\xc9t\xe9 \xff", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const QByteArray from = TestSupport::rawPath(raw.path(), c.from);
    const QByteArray to = TestSupport::rawPath(c.folder, c.to);
    const QString target = Velk::decodeFileName(to + ".wav");
    if (c.rename)
      rack.renameSampler(0, target);
    else
      rack.saveSamplerAs(0, target);
    releaseOldSources();
    EXPECT_EQ(TestSupport::readRawFile(to + ".wav"), wav);
    EXPECT_FALSE(TestSupport::readRawFile(to + ".vkd").isEmpty());
    EXPECT_TRUE(TestSupport::readRawFile(from + ".wav").isEmpty());
    EXPECT_TRUE(TestSupport::readRawFile(from + ".vkd").isEmpty());
    EXPECT_EQ(rack.unit(0).sampleFile(), target);
    waitForLoader();
  }

  // A move that fails names the files in their shown form, never as the characters that keep them.
  const QString sample = rack.unit(0).sampleFile();
  rack.renameSampler(0, Velk::decodeFileName(TestSupport::rawPath(raw.path(), "missing/Caf\xe9.wav")));
  releaseOldSources();
  EXPECT_EQ(log.count("could not rename"), 1);
  EXPECT_EQ(log.count(Velk::shownFileName(sample)), 1);
  EXPECT_EQ(log.count(QString::fromUtf8("missing/Caf\xef\xbf\xbd.wav")), 1);
  expectLoaded(sample);
}

}  // namespace
