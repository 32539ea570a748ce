#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <thread>

#include "SamplerTree.h"
#include "common/state/files/StateSerializer.h"
#include "common/state/translators/BiLinearTranslator.h"
#include "common/state/translators/ChildListTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "fakes/WarningCapture.h"
#include "platform/files/NativeNames.h"
#include "support/RawNames.h"

namespace SamplerControlTestLocal {

using Lines = std::vector<std::string>;

TEST(SamplerControl, EverySamplerHasItsNodeNamedFromOne) {
  SamplerTree tree;
  ASSERT_EQ(tree.rack->samplerCount(), 4);
  const QStringList children = tree.rackState("children")->childListTranslator()->children();
  EXPECT_EQ(children, QStringList({"CurrentFolder", "Sampler1", "Sampler2", "Sampler3", "Sampler4"}));
  for (int index = 0; index < 4; ++index) {
    SamplerControl* sampler = tree.rack->sampler(index);
    ASSERT_NE(sampler, nullptr);
    EXPECT_EQ(sampler->getPath(), "/Engine/Samplers/Sampler" + std::to_string(index + 1));
    EXPECT_EQ(sampler->samplerIndex(), index);
  }
  // Only the saved states are listed, so that state files and sample sets store just them.
  EXPECT_EQ(tree.state(0, "children")->childListTranslator()->children(),
            QStringList({"SampleName", "Loop", "Volume", "Speed"}));
  EXPECT_EQ(tree.rack->sampler(4), nullptr);
}

TEST(SamplerControl, SpeedGivesTheFactorOfItsFormAndLoopSwitchesTheForm) {
  SamplerTree tree;
  tree.setText(0, "SampleName", tree.file("kick.wav"));
  // The first change after start-up sets 1.0, whatever Speed holds.
  tree.setValue(0, "Speed", 0.3f);
  tree.log.clear();
  struct Case {
    float value;
    const char* call;
  } bilinear[] = {{0.25f, "rack.setSpeed 0 0.75"},
                  {0.75f, "rack.setSpeed 0 1.5"},
                  {0.5f, "rack.setSpeed 0 1"},
                  {0.0f, "rack.setSpeed 0 0.5"},
                  {1.0f, "rack.setSpeed 0 2"}};
  for (const Case& c : bilinear) {
    tree.setValue(0, "Speed", c.value);
    EXPECT_EQ(tree.rackCalls("setSpeed ").back(), c.call) << c.value;
  }

  // Loop on: the three-step list with "x1" selected, and speed 1.0 before the loop is set.
  tree.log.clear();
  tree.set(0, "Loop", true);
  EXPECT_EQ(tree.log.starting("rack.set"), Lines({"rack.setSpeed 0 1", "rack.setLoop 0 1"}));
  ilx::RefPtr<StringListTranslator> list = tree.state(0, "Speed")->translatorAs<StringListTranslator>();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->string(), "x1");
  const char* steps[] = {"rack.setSpeed 0 0.5", "rack.setSpeed 0 1", "rack.setSpeed 0 2"};
  for (int entry = 0; entry < 3; ++entry) {
    Velk::setSelectedEntry(tree.state(0, "Speed"), entry);
    EXPECT_EQ(tree.rackCalls("setSpeed ").back(), steps[entry]);
  }

  // Loop off: back to the free form in its middle, speed 1.0 first.
  tree.log.clear();
  tree.set(0, "Loop", false);
  EXPECT_EQ(tree.log.starting("rack.set"), Lines({"rack.setSpeed 0 1", "rack.setLoop 0 0"}));
  EXPECT_NE(tree.state(0, "Speed")->translatorAs<BiLinearTranslator>(), nullptr);
  EXPECT_EQ(tree.value(0, "Speed"), 0.5f);
}

TEST(SamplerControl, AfterARestartTheSamplerPlaysAtNormalSpeedUntilSpeedChanges) {
  QTemporaryDir folder;
  const QString stateFile = QDir(folder.path()).filePath("EngineState.xml");
  const QString kick = QDir(folder.path()).filePath("kick.wav");
  {
    QFile sample(kick);
    ASSERT_TRUE(sample.open(QIODevice::WriteOnly));
    SamplerTree before;
    before.setText(0, "SampleName", kick);
    before.setValue(0, "Speed", 0.2f);
    before.setValue(0, "Speed", 0.75f);
    ASSERT_TRUE(StateSerializer(before.map.map.get()).write(stateFile, "/Engine/"));
  }
  SamplerTreeOptions options;
  options.stateFile = stateFile;
  options.start = false;
  SamplerTree tree(options);
  EXPECT_EQ(tree.value(0, "Speed"), 0.75f);
  tree.start(true);
  EXPECT_EQ(tree.rackCalls("setSpeed ").front(), "rack.setSpeed 0 1");
  EXPECT_EQ(tree.rackCalls("setSamplerName"), Lines({"rack.setSamplerName 0 " + kick.toStdString()}));
  tree.log.clear();
  tree.setValue(0, "Speed", 0.25f);
  tree.setValue(0, "Speed", 0.75f);
  EXPECT_EQ(tree.rackCalls("setSpeed "), Lines({"rack.setSpeed 0 0.75", "rack.setSpeed 0 1.5"}));
}

TEST(SamplerControl, PlayTogglesInLoopModeAndRestartsWithout) {
  SamplerTree tree;
  tree.setText(0, "SampleName", tree.file("kick.wav"));
  tree.log.clear();
  tree.press(0, "Play");
  tree.press(0, "Play");
  EXPECT_EQ(tree.log.starting("rack.playSampler"), Lines({"rack.playSampler 0", "rack.playSampler 0"}));
  EXPECT_TRUE(tree.on(0, "PlayState"));
  EXPECT_TRUE(tree.rackCalls("stopSampler").empty());

  tree.set(0, "Loop", true);
  tree.log.clear();
  tree.press(0, "Play");  // playing: stops
  EXPECT_EQ(tree.rackCalls("stopSampler"), Lines({"rack.stopSampler 0"}));
  EXPECT_FALSE(tree.on(0, "PlayState"));
  tree.press(0, "Play");  // stopped: plays
  EXPECT_EQ(tree.rackCalls("playSampler"), Lines({"rack.playSampler 0"}));
  EXPECT_TRUE(tree.on(0, "PlayState"));
  tree.set(0, "Stop", true);
  EXPECT_FALSE(tree.on(0, "PlayState"));
}

TEST(SamplerControl, SampleNamesAreCheckedBeforeTheyLoad) {
  SamplerTree tree;
  const QString kick = tree.file("old/kick.wav");
  tree.setText(0, "SampleName", kick);
  EXPECT_EQ(tree.rackCalls("setSamplerName"), Lines({"rack.setSamplerName 0 " + kick.toStdString()}));
  EXPECT_TRUE(tree.editable(0, "Play"));
  EXPECT_TRUE(tree.editable(0, "QuickScratch1"));

  struct Case {
    const char* why;
    QString path;
  } refused[] = {
      {"an MP2 file, whatever the case", tree.file("loop.MP2")},
      {"no such file", tree.dir("missing.wav")},
      {"not an audio file", tree.file("notes.txt")},
      {"a folder", tree.dir("old")},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.why);
    tree.log.clear();
    tree.setText(0, "SampleName", c.path);
    EXPECT_EQ(tree.text(0, "SampleName"), kick);
    EXPECT_TRUE(tree.rackCalls("setSamplerName").empty());
  }

  // The copy of a set's folder wins over the stored path, which may come from another system.
  const QString copy = tree.file("party Samples/kick.wav");
  Velk::setText(tree.rackState("CurrentFolder"), tree.dir("party Samples/"));
  tree.log.clear();
  tree.setText(1, "SampleName", "E:\\old\\kick.wav");
  EXPECT_EQ(tree.rackCalls("setSamplerName"), Lines({"rack.setSamplerName 1 " + copy.toStdString()}));
  tree.setText(2, "SampleName", tree.dir("elsewhere/kick.wav"));
  EXPECT_EQ(tree.rackCalls("setSamplerName").back(), "rack.setSamplerName 2 " + copy.toStdString());
  // Without a copy the stored path is taken.
  const QString snare = tree.file("old/snare.wav");
  tree.setText(3, "SampleName", snare);
  EXPECT_EQ(tree.rackCalls("setSamplerName").back(), "rack.setSamplerName 3 " + snare.toStdString());
  Velk::setText(tree.rackState("CurrentFolder"), QString());

  // Accepting a sample stops the sampler and puts loop, speed and volume back.
  tree.set(3, "Loop", true);
  tree.setValue(3, "Volume", 0.5f);
  tree.press(3, "Play");
  tree.log.clear();
  tree.setText(3, "SampleName", kick);
  EXPECT_EQ(tree.log.starting("rack.s"), Lines({"rack.stopSampler 3", "rack.setSamplerName 3 " + kick.toStdString(),
                                                "rack.setSpeed 3 1", "rack.setLoop 3 0", "rack.setVolume 3 1"}));
  EXPECT_FALSE(tree.on(3, "PlayState"));
  EXPECT_FALSE(tree.on(3, "Loop"));

  // Unload empties the sampler and locks its controls.
  tree.press(3, "Unload");
  EXPECT_EQ(tree.rackCalls("setSamplerName").back(), "rack.setSamplerName 3 ");
  EXPECT_FALSE(tree.editable(3, "Play"));
  EXPECT_FALSE(tree.editable(3, "QuickScratch2"));

  // Load takes a supported path through SampleName and empties itself; anything else stays.
  tree.setText(3, "Load", "notes.txt");
  EXPECT_EQ(tree.text(3, "Load"), "notes.txt");
  tree.setText(3, "Load", kick);
  EXPECT_EQ(tree.text(3, "SampleName"), kick);
  EXPECT_EQ(tree.text(3, "Load"), "");
}

TEST(SamplerControl, ChangesBeforeTheDeviceExistsAreDropped) {
  SamplerTreeOptions options;
  options.start = false;
  SamplerTree tree(options);
  tree.setText(0, "SampleName", tree.file("kick.wav"));
  tree.press(0, "Play");
  EXPECT_TRUE(tree.log.lines().empty());
  EXPECT_FALSE(tree.on(0, "PlayState"));
}

TEST(SamplerControl, AQuickScratchDeckOfAnotherSamplerLocksThatButtonOnTheOthers) {
  SamplerTree tree;
  for (int index = 0; index < 3; ++index)
    tree.setText(index, "SampleName", tree.file(QString("s%1.wav").arg(index)));
  tree.log.clear();
  tree.set(0, "QuickScratch2", true);
  EXPECT_EQ(tree.rackCalls("setRecordMode"), Lines({"rack.setRecordMode 0 1 1"}));
  // The rack reports that deck 2 (index 1) plays sampler 1's sample.
  tree.listener->samplerRecordModeChanged(1, 0, 1);
  EXPECT_TRUE(tree.editable(0, "QuickScratch2"));  // on: the owner keeps it
  EXPECT_FALSE(tree.editable(1, "QuickScratch2"));
  EXPECT_FALSE(tree.editable(2, "QuickScratch2"));
  EXPECT_TRUE(tree.editable(1, "QuickScratch1"));
  // The lock survives a new sample on another sampler.
  tree.setText(2, "SampleName", tree.file("other.wav"));
  EXPECT_FALSE(tree.editable(2, "QuickScratch2"));

  // The deck gives its track back: the owner's button goes off, the others are free again.
  Velk::setSwitch(tree.map->getProperty(SamplerTree::deckPlaysSample(1)), true);
  Velk::setSwitch(tree.map->getProperty(SamplerTree::deckPlaysSample(1)), false);
  EXPECT_FALSE(tree.on(0, "QuickScratch2"));
  tree.listener->samplerRecordModeChanged(1, 0, 0);
  EXPECT_TRUE(tree.editable(1, "QuickScratch2"));
  EXPECT_TRUE(tree.editable(2, "QuickScratch2"));
}

TEST(SamplerControl, TheEndOfTheSampleIsAppliedAtTheNextEngineTick) {
  SamplerTree tree;
  tree.setText(0, "SampleName", tree.file("kick.wav"));
  tree.setText(1, "SampleName", tree.file("loop.wav"));
  tree.set(1, "Loop", true);
  for (int index = 0; index < 2; ++index) {
    tree.press(index, "Play");
    tree.listener->samplerPositionChanged(index, 0.5);
    EXPECT_EQ(tree.value(index, "TrackPosition"), 0.5f);
  }
  // From the audio thread only a flag is set; the states wait for the engine tick.
  std::thread audio([&] {
    tree.listener->samplerEndReached(0);
    tree.listener->samplerEndReached(1);
  });
  audio.join();
  EXPECT_TRUE(tree.on(0, "PlayState"));
  EXPECT_EQ(tree.value(0, "TrackPosition"), 0.5f);
  tree.timer->tick();
  EXPECT_FALSE(tree.on(0, "PlayState"));  // without loop it stopped
  EXPECT_TRUE(tree.on(1, "PlayState"));   // with loop it plays on
  EXPECT_EQ(tree.value(0, "TrackPosition"), 0.0f);
  EXPECT_EQ(tree.value(1, "TrackPosition"), 0.0f);

  // An end reported before the sampler was started again does not stop the new run.
  tree.listener->samplerEndReached(0);
  tree.press(0, "Play");
  tree.timer->tick();
  EXPECT_TRUE(tree.on(0, "PlayState"));
}

TEST(SamplerControl, ARecordingNamesItsFileAndLocksTheControlsUntilItIsReady) {
  SamplerTree tree;
  tree.setCounter(998);
  tree.file("Samples/Sample999.wav");
  tree.press(0, "RecordLooped");
  const QString first = tree.dir("Samples/Sample1000.wav");
  EXPECT_EQ(tree.log.starting("rack.s"),
            Lines({"rack.setSamplerFile 0 " + first.toStdString(), "rack.startRecording 0 1"}));
  EXPECT_TRUE(QFileInfo(first).isFile());  // created at once
  EXPECT_EQ(tree.counter(), -1);
  EXPECT_EQ(tree.text(0, "SampleName"), first);
  EXPECT_EQ(tree.text(0, "RecordLED"), "Waiting");

  tree.listener->samplerRecordingStarted(0);
  EXPECT_EQ(tree.text(0, "RecordLED"), "Stop");
  for (const char* name : {"Volume", "Speed", "PlayState", "Play", "Loop", "QuickScratch1", "QuickScratch4"})
    EXPECT_FALSE(tree.editable(0, name)) << name;

  tree.log.clear();
  tree.press(0, "RecordLooped");  // the stop press
  EXPECT_EQ(tree.rackCalls("stopRecording"), Lines({"rack.stopRecording 0 0"}));
  EXPECT_FALSE(tree.editable(0, "Record"));
  EXPECT_FALSE(tree.editable(0, "RecordLooped"));

  tree.listener->samplerRecordingStopped(0);
  EXPECT_EQ(tree.text(0, "RecordLED"), "Record");
  EXPECT_TRUE(tree.editable(0, "Play"));
  EXPECT_TRUE(tree.editable(0, "QuickScratch1"));
  EXPECT_TRUE(tree.on(0, "Loop"));  // as the loop recording asks
  EXPECT_FALSE(tree.editable(0, "Record"));
  tree.listener->samplerLoaded(0);
  EXPECT_TRUE(tree.editable(0, "Record"));
  EXPECT_TRUE(tree.editable(0, "RecordLooped"));

  // Numbering starts again from 000.
  tree.log.clear();
  tree.press(1, "Record");
  EXPECT_EQ(tree.rackCalls("setSamplerFile"),
            Lines({"rack.setSamplerFile 1 " + tree.dir("Samples/Sample000.wav").toStdString()}));
  EXPECT_EQ(tree.rackCalls("startRecording"), Lines({"rack.startRecording 1 0"}));
  EXPECT_EQ(tree.counter(), 0);

  // A press while the stop is pending only stops at once.
  tree.press(1, "Record");
  tree.log.clear();
  tree.press(1, "Record");
  EXPECT_EQ(tree.log.starting("rack.s"), Lines({"rack.stopRecording 1 1"}));
}

TEST(SamplerControl, ARecordingWithoutASamplesFolderIsUndoneAndLogged) {
  SamplerTree tree;
  const QString blocker = tree.file("Samples");  // a regular file where the folder should be
  WarningCapture capture;
  tree.press(0, "Record");
  EXPECT_TRUE(tree.rackCalls("startRecording").empty());
  EXPECT_EQ(tree.text(0, "RecordLED"), "Record");
  EXPECT_FALSE(capture.warnings().isEmpty());
  // The next press arms again rather than being taken for a stop.
  QFile::remove(blocker);
  tree.press(0, "Record");
  EXPECT_EQ(tree.rackCalls("startRecording"), Lines({"rack.startRecording 0 0"}));
}

TEST(SamplerControl, RenamingToItsOwnNameLeavesTheNextNameChangeAlone) {
  SamplerTree tree;
  const QString kick = tree.file("kick.wav");
  tree.setText(0, "SampleName", kick);
  tree.log.clear();
  tree.setText(0, "Rename", kick);
  EXPECT_EQ(tree.rackCalls("renameSampler"), Lines({"rack.renameSampler 0 " + kick.toStdString()}));
  EXPECT_EQ(tree.text(0, "Rename"), "");
  EXPECT_EQ(tree.text(0, "SampleName"), kick);
  const QString snare = tree.file("snare.wav");
  tree.setText(0, "SampleName", snare);
  EXPECT_EQ(tree.rackCalls("setSamplerName"), Lines({"rack.setSamplerName 0 " + snare.toStdString()}));

  // A bare name stays in the sample's folder; the name state follows without a reload.
  tree.log.clear();
  tree.setText(0, "Rename", "Loop A.wav");
  const QString renamed = tree.dir("Loop A.wav");
  EXPECT_EQ(tree.rackCalls("renameSampler"), Lines({"rack.renameSampler 0 " + renamed.toStdString()}));
  EXPECT_EQ(tree.text(0, "SampleName"), renamed);
  EXPECT_TRUE(tree.rackCalls("setSamplerName").empty());
  // Unsupported texts and an empty sampler do nothing.
  tree.setText(0, "Rename", "notes.txt");
  EXPECT_EQ(tree.text(0, "Rename"), "notes.txt");
  tree.setText(1, "Rename", "x.wav");
  EXPECT_EQ(tree.rackCalls("renameSampler").size(), 1u);
}

TEST(SamplerControl, SaveAsMovesTheNameOnlyWhenTheSampleMoved) {
  SamplerTree tree;
  const QString kick = tree.file("kick.wav");
  tree.setText(0, "SampleName", kick);
  // The rack moves the file, as the sampler does.
  tree.parts.rack->onSaveAs = [](const QString& target) {
    QFile::rename(QFileInfo(target).dir().filePath("kick.wav"), target);
  };
  tree.setText(0, "SaveAs", tree.dir("keep.wav"));
  EXPECT_EQ(tree.text(0, "SaveAs"), "");
  EXPECT_EQ(tree.text(0, "SampleName"), tree.dir("keep.wav"));
  tree.log.clear();
  // A move that failed keeps the name of the file that is still there.
  tree.parts.rack->onSaveAs = nullptr;
  tree.setText(0, "SaveAs", tree.dir("gone.wav"));
  EXPECT_EQ(tree.rackCalls("saveSamplerAs"), Lines({"rack.saveSamplerAs 0 " + tree.dir("gone.wav").toStdString()}));
  EXPECT_EQ(tree.text(0, "SampleName"), tree.dir("keep.wav"));
  // The next real change still loads.
  tree.setText(0, "SampleName", kick);
  EXPECT_TRUE(tree.rackCalls("setSamplerName").empty());  // kick.wav moved away: refused
  const QString snare = tree.file("snare.wav");
  tree.setText(0, "SampleName", snare);
  EXPECT_EQ(tree.rackCalls("setSamplerName"), Lines({"rack.setSamplerName 0 " + snare.toStdString()}));
}

TEST(SamplerControl, SamplesAndFoldersNamedByAnyBytesLoadRecordAndAreCopied) {
  SamplerTree tree;
  TestSupport::RawFolder raw;
  ASSERT_TRUE(raw.isValid());
  const QByteArray folder = TestSupport::rawPath(raw.path(), "Caf\xe9");
  ASSERT_TRUE(TestSupport::makeRawFolder(folder));
  ASSERT_TRUE(TestSupport::writeRawFile(folder + "/D\xe9j\xe0.wav", "kick"));
  ASSERT_TRUE(TestSupport::writeRawFile(folder + "/D\xe9j\xe0.vkd", "kick analysis"));
  const QString sample = Velk::decodeFileName(folder + "/D\xe9j\xe0.wav");
  tree.setText(0, "SampleName", sample);
  EXPECT_EQ(tree.rackCalls("setSamplerName"), Lines({"rack.setSamplerName 0 " + sample.toStdString()}));

  // Saved into a set's folder, itself named by such bytes: the sample and its analysis go there.
  const QByteArray set = TestSupport::rawPath(raw.path(),
                                              "F\xea"
                                              "te Samples");
  Velk::setText(tree.rackState("CurrentFolder"), Velk::decodeFileName(set) + '/');
  Velk::setSwitch(tree.rackState("SaveSamples"), true);
  Velk::setSwitch(tree.rackState("SaveSamples"), false);
  EXPECT_EQ(TestSupport::readRawFile(set + "/D\xe9j\xe0.wav"), "kick");
  EXPECT_EQ(TestSupport::readRawFile(set + "/D\xe9j\xe0.vkd"), "kick analysis");
  // The set's copy wins over a stored path from another system.
  tree.log.clear();
  tree.setText(1, "SampleName", "E:\\old\\" + Velk::decodeFileName("D\xe9j\xe0.wav"));
  EXPECT_EQ(tree.rackCalls("setSamplerName"),
            Lines({"rack.setSamplerName 1 " + Velk::decodeFileName(set + "/D\xe9j\xe0.wav").toStdString()}));

  // A recording goes into a samples folder named by such bytes, made with its file at once.
  const QByteArray samples = TestSupport::rawPath(raw.path(),
                                                  "\xc9"
                                                  "chantillons");
  Velk::setText(tree.map->getProperty("/Engine/Locations/SamplesPath"), Velk::decodeFileName(samples));
  tree.log.clear();
  tree.press(2, "Record");
  EXPECT_EQ(tree.rackCalls("setSamplerFile"),
            Lines({"rack.setSamplerFile 2 " + Velk::decodeFileName(samples + "/Sample001.wav").toStdString()}));
  struct stat info {};
  EXPECT_EQ(::stat((samples + "/Sample001.wav").constData(), &info), 0);
}

}  // namespace SamplerControlTestLocal
