// Snapshots in a temporary folder, on typed states of the captured paths as the mixer, deck, effect
// and master nodes make them: the file an added snapshot writes and its name, the folder scan with
// missing files and foreign revisions, reading values back, layering applied snapshots, deck routing,
// delete and duplicate, and the failures (an unwritable folder, unusable names in the state file).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "common/state/files/StateSerializer.h"
#include "fakes/WarningCapture.h"
#include "tests/engine/controls/FileContents.h"
#include "tests/engine/controls/SnapshotTree.h"

namespace {

using namespace SnapshotTest;

// The lower-case tag and its trailing space keep the root element `<Snapshot ...>` and longer tag
// names out of the count.
int countOf(const QByteArray& text, const char* what) {
  return text.count(what);
}

// Only deck index 1 is moved off its start value, so the file must show that the live state was
// captured and not a set of defaults.
TEST(SnapshotControl, AddingWritesTheLiveValuesToTheFirstFreeFile) {
  QTemporaryDir folder;
  SnapshotTree tree(folder.path());
  tree.setVolume(1, 0.75f);
  tree.press("AddSnapshot");
  EXPECT_EQ(tree.listed(), QStringList{"snap1"});
  EXPECT_EQ(Velk::textOf(tree.snap("snap1", "Name")), "New Snapshot");
  EXPECT_EQ(Velk::textOf(tree.snap("snap1", "FileName")), "snap1");
  const QByteArray written = readFile(folder.filePath("snap1"));
  // The comparison is byte for byte: a change to the order of the paths, the number format or the
  // layout of the file breaks it, and the reference file then has to change along with the writer.
  EXPECT_EQ(written, readFile(QStringLiteral(VELK_CONTROLS_DATA "/snap1.xml")));
  EXPECT_EQ(countOf(written, "<snap "), 139);
  // The button must stay usable after a press, since the next snapshot is added through the same
  // state.
  EXPECT_TRUE(Velk::isEditable(tree.state("/Engine/Snapshots/AddSnapshot")));

  QTemporaryDir two;
  SnapshotTree narrow(two.path(), QString(), "2");
  narrow.press("AddSnapshot");
  // This is 48 entries fewer than above. The two counts agree if only the term 48 grows with the
  // decks: 43 + 48 = 91 here and 43 + 96 = 139 there.
  EXPECT_EQ(countOf(readFile(two.filePath("snap1")), "<snap "), 91) << "3 + 8 + 12 + 12 + 48 + 4 + 4";
}

TEST(SnapshotControl, AListedSnapshotWithoutItsFileIsMarkedAndItsNameStaysReserved) {
  QTemporaryDir folder;
  const QString stateFile = folder.filePath("VelkEngineState.xml");
  // The snapshots get a folder of their own, so the state file beside it is not among the files
  // the scan looks at.
  const QString snaps = folder.filePath("snaps");
  {
    SnapshotTree first(snaps);
    for (int i = 0; i < 3; ++i)
      first.press("AddSnapshot");
    ASSERT_EQ(first.listed(), (QStringList{"snap1", "snap2", "snap3"}));
    // The state has to be written while the first tree is alive; the scope then ends it, so the
    // second tree starts from the two kinds of file alone.
    ASSERT_TRUE(StateSerializer(first.map.map.get()).write(stateFile, "/Engine/"));
  }
  ASSERT_TRUE(QFile::remove(QDir(snaps).filePath("snap2")));
  SnapshotTree restarted(snaps, stateFile);
  // The entry without a file keeps its place in the list instead of being dropped.
  EXPECT_EQ(restarted.listed(), (QStringList{"snap1", "snap2", "snap3"}));
  EXPECT_EQ(Velk::textOf(restarted.snap("snap2", "FileMissing")), "File Missing");
  EXPECT_FALSE(Velk::isEditable(restarted.snap("snap2", "Active")));
  EXPECT_FALSE(Velk::switchState(restarted.snap("snap1", "FileMissing")));
  // On disk the name snap2 is free now, but the list still holds it. Going by the files alone
  // would give two entries the same name, so the new one becomes snap4.
  restarted.press("AddSnapshot");
  EXPECT_EQ(restarted.listed(), (QStringList{"snap1", "snap2", "snap3", "snap4"}));
}

TEST(SnapshotControl, FilesReadBackFirstNameWinsSixDigitsAreWrittenAndOtherRevisionsAreRefused) {
  QTemporaryDir folder;
  // One file covers four reading rules: deck 1 has seven digits, deck 2 has another tag and a
  // value that is no number, deck 3 appears twice, and deck 4 is left out.
  writeFile(folder.filePath("snap7"),
            "<?xml version=\"1.0\"?>\n<Snapshot rev=\"2.0.0\">\n"
            "<snap name=\"/Engine/Deck1/Mixer/Volume\" value=\"0.1234567\"/>\n"
            "<other name=\"/Engine/Deck2/Mixer/Volume\" value=\"loud\"/>\n"
            "<snap name=\"/Engine/Deck3/Mixer/Volume\" value=\"0.25\"/>\n"
            "<snap name=\"/Engine/Deck3/Mixer/Volume\" value=\"0.75\"/>\n</Snapshot>\n");
  writeFile(folder.filePath("notes.txt"), "not a snapshot");
  // This one is well formed and names a real path, so its revision is what keeps it off the list.
  writeFile(folder.filePath("old"),
            "<Snapshot rev=\"1.0.0\"><snap name=\"/Engine/Deck1/Mixer/Volume\" value=\"0\"/></Snapshot>");
  SnapshotTree tree(folder.path());
  EXPECT_EQ(tree.listed(), QStringList{"snap7"}) << "only files of this revision are picked up";
  // Changed after the tree was made, so that the value from creation (1) and the live value (0.5)
  // can be told apart once the snapshot is applied.
  tree.setVolume(3, 0.5f);
  // The module switch and the deck switches together choose what an activation writes, so both are
  // set before it.
  Velk::setSwitch(tree.snap("snap7", "Volume"), true);
  for (const char* deck : {"DeckA", "DeckB", "DeckC", "DeckD"})
    Velk::setSwitch(tree.snap("snap7", deck), true);
  tree.activate("snap7", true);
  EXPECT_FLOAT_EQ(tree.volume(0), 0.1234567f);
  EXPECT_FLOAT_EQ(tree.volume(1), 0.0f) << "a value that is not a number reads 0; the tag is not looked at";
  EXPECT_FLOAT_EQ(tree.volume(2), 0.25f) << "the first of two equal names wins";
  EXPECT_FLOAT_EQ(tree.volume(3), 1.0f) << "a unit the file does not name keeps the live value of its creation";
  tree.activate("snap7", false);
  EXPECT_FLOAT_EQ(tree.volume(0), 1.0f);
  // Releasing brings back what was live just before the activation, 0.5, and not the 1 that the
  // snapshot had filled in for deck 4.
  EXPECT_FLOAT_EQ(tree.volume(3), 0.5f);

  // Values are written with six significant digits.
  tree.setVolume(0, 0.1234567f);
  tree.press("AddSnapshot");
  EXPECT_TRUE(readFile(folder.filePath("snap1")).contains("name=\"/Engine/Deck1/Mixer/Volume\" value=\"0.123457\""));

  // A listed snapshot naming a file of another revision.
  const QString stateFile = folder.filePath("state.xml");
  // Saved while snap7 is still a good entry, so that the restart finds it listed and meets the
  // wrong revision only when it opens the file.
  ASSERT_TRUE(StateSerializer(tree.map.map.get()).write(stateFile, "/Engine/"));
  // QFile::rename does not overwrite an existing file, so the old snap7 has to go first.
  QFile::remove(folder.filePath("snap7"));
  QFile::rename(folder.filePath("old"), folder.filePath("snap7"));
  // The capture must exist before the tree, because the warnings come while the tree is being
  // built.
  WarningCapture warnings;
  SnapshotTree restarted(folder.path(), stateFile);
  // The list is searched for a whole message, not for a part of one, so the wording, the double
  // space and the quotes all have to match exactly.
  EXPECT_TRUE(warnings.warnings().contains("Snapshot denied the File due to version mismatch. FileName:  \"" +
                                           QDir::toNativeSeparators(folder.filePath("snap7")) + "\""))
      << warnings.warnings().join("\n").toStdString();
  EXPECT_TRUE(warnings.warnings().contains("File Version:  \"1.0.0\""));
  EXPECT_TRUE(warnings.warnings().contains("Application Version:  2.0.0"));
  EXPECT_TRUE(Velk::switchState(restarted.snap("snap7", "FileMissing")));
}

// A snapshot file is outside data: in every value it holds (here each of the 139 a snapshot
// captures), what is not a finite number reads 0 like any other non-number, and every value is
// limited to the normalized range, so that nothing but a number in 0..1 reaches a deck, mixer,
// effect or crossfader state.
TEST(SnapshotControl, FileValuesThatAreNotFiniteReadZeroAndOthersAreLimited) {
  // Taking the paths from the reference file keeps this test in step with what a snapshot
  // captures; the count below catches a pattern that misses some.
  const QByteArray whole = readFile(QStringLiteral(VELK_CONTROLS_DATA "/snap1.xml"));
  QStringList paths;
  const QRegularExpression name(QStringLiteral("name=\"([^\"]+)\""));
  for (auto match = name.globalMatch(QString::fromUtf8(whole)); match.hasNext();)
    paths << match.next().captured(1);
  ASSERT_EQ(paths.size(), 139);
  // Infinity reads 0 although 1e30 reads 1: the test for a finite number comes before the
  // limiting, otherwise "inf" would end up at 1.
  const struct {
    const char* value;
    float read;  // by the continuous controls
  } cases[] = {{"nan", 0.0f},  {"-nan", 0.0f},  {"inf", 0.0f}, {"-inf", 0.0f},
               {"1e30", 1.0f}, {"-1e30", 0.0f}, {"7", 1.0f},   {"0.25", 0.25f}};
  for (const auto& c : cases) {
    QTemporaryDir folder;
    QString file = QString::fromUtf8(whole);
    // Every value is replaced at once, while the names and the revision stay as they are, so the
    // file is still accepted and listed.
    file.replace(QRegularExpression(QStringLiteral("value=\"[^\"]*\"")), QStringLiteral("value=\"%1\"").arg(c.value));
    writeFile(folder.filePath("snap1"), file.toUtf8());
    SnapshotTree tree(folder.path());
    ASSERT_EQ(tree.listed(), QStringList{"snap1"}) << c.value;
    // All the modules and decks are switched on, since a value that is never applied would pass
    // the range check without being tested.
    for (const char* module : {"Key", "FX", "EqKills", "EqKnobs", "Crossfader", "Volume", "Gain"})
      Velk::setSwitch(tree.snap("snap1", module), true);
    for (const char* deck : {"DeckA", "DeckB", "DeckC", "DeckD"})
      Velk::setSwitch(tree.snap("snap1", deck), true);
    // A volume of 0.5 matches none of the expected results, so a volume that was simply left alone
    // cannot pass for one that was read.
    for (int deck = 0; deck < 4; ++deck)
      tree.setVolume(deck, 0.5f);
    tree.activate("snap1", true);
    for (const QString& path : paths) {
      // A NaN fails both comparisons below, so the range check catches it without a separate test.
      const float value = Velk::controllerValue(tree.state(path.toStdString()));
      EXPECT_TRUE(value >= 0.0f && value <= 1.0f) << c.value << " " << path.toStdString() << ": " << value;
    }
    // Only these paths are compared with the exact result; the others are held to the range alone.
    // 0.25 has an exact float form, so plain equality works.
    for (int deck = 0; deck < 4; ++deck)
      for (const char* name : {"/Mixer/Volume", "/Mixer/EqLow", "/Mixer/FXRack/FX1/ParamKnob", "/Mixer/FXRack/FX4/Mix"})
        EXPECT_EQ(Velk::controllerValue(tree.state(deckPath(deck, name))), c.read) << c.value << name;
  }
}

// The engine thread reads the snapshot files at start-up: a file far larger than a snapshot can be
// (here 200,000 elements) is refused at once, as the other state files are, and is not listed.
TEST(SnapshotControl, AFileFarLargerThanASnapshotIsNotListed) {
  QTemporaryDir folder;
  // The header and revision are right and the elements well formed, so the size, about 9.7 MB, is
  // the one thing that sets this file apart.
  QByteArray file = "<?xml version=\"1.0\"?>\n<Snapshot rev=\"2.0.0\">\n";
  for (int i = 0; i < 200000; ++i)
    file += "<snap name=\"/Engine/Nowhere" + QByteArray::number(i) + "\" value=\"0.5\"/>\n";
  writeFile(folder.filePath("snap1"), file + "</Snapshot>\n");
  // A small file of the same revision with a single value is still listed, which shows that the
  // refusal of its neighbour does not end the scan.
  writeFile(folder.filePath("snap2"),
            "<Snapshot rev=\"2.0.0\"><snap name=\"/Engine/Deck1/Mixer/Volume\" value=\"0.5\"/></Snapshot>");
  SnapshotTree tree(folder.path());
  EXPECT_EQ(tree.listed(), QStringList{"snap2"});
}

TEST(SnapshotControl, LayeredSnapshotsHandTheirModulesOnAndRestoreTheInitialValues) {
  QTemporaryDir folder;
  SnapshotTree tree(folder.path());
  tree.setVolume(0, 0.2f);
  // Adding captures the live volumes at that moment; the deck list only says which decks the
  // snapshot will act on later.
  tree.addVolumeSnapshot("snap1", {0, 1});  // A: deck 1 at 0.2, deck 2 at 1
  tree.setVolume(0, 0.4f);
  tree.setVolume(1, 0.6f);
  tree.addVolumeSnapshot("snap2", {0, 1});  // B: 0.4, 0.6
  tree.setVolume(0, 0.9f);
  tree.setVolume(1, 0.8f);  // the initial volumes

  tree.activate("snap1", true);
  EXPECT_FLOAT_EQ(tree.volume(0), 0.2f);
  // The entry for the initial state reads 1 while a snapshot holds the module and goes back to 0
  // once the last one is released.
  EXPECT_EQ(Velk::selectedEntry(tree.state("/Engine/Snapshots/InitialState/VolumeState")), 1);
  tree.activate("snap2", true);
  EXPECT_EQ(tree.moduleState("snap1", "VolumeState"), "Over");
  EXPECT_EQ(tree.moduleState("snap2", "VolumeState"), "Active");
  EXPECT_FLOAT_EQ(tree.volume(0), 0.4f);
  EXPECT_FLOAT_EQ(tree.volume(1), 0.6f);
  tree.activate("snap2", false);
  // A released snapshot whose module is still switched on reads "On"; "Off" is kept for a module
  // that is switched off.
  EXPECT_EQ(tree.moduleState("snap2", "VolumeState"), "On");
  EXPECT_EQ(tree.moduleState("snap1", "VolumeState"), "Active");
  EXPECT_FLOAT_EQ(tree.volume(0), 0.2f) << "A takes the module back";
  tree.activate("snap1", false);
  EXPECT_FLOAT_EQ(tree.volume(0), 0.9f) << "the exact initial volumes";
  EXPECT_FLOAT_EQ(tree.volume(1), 0.8f);
  EXPECT_EQ(Velk::selectedEntry(tree.state("/Engine/Snapshots/InitialState/VolumeState")), 0);

  // Snapshots on different decks do not cover each other.
  tree.setVolume(0, 0.3f);
  // snap3 acts on deck 1 alone (0.3) and snap4 on deck 2 alone (0.1), so they share the module but
  // no unit.
  tree.addVolumeSnapshot("snap3", {0});
  tree.setVolume(0, 0.9f);
  tree.setVolume(1, 0.1f);
  tree.addVolumeSnapshot("snap4", {1});
  tree.setVolume(1, 0.8f);
  tree.activate("snap3", true);
  tree.activate("snap4", true);
  EXPECT_EQ(tree.moduleState("snap3", "VolumeState"), "Active") << "B touched none of A's units";
  EXPECT_EQ(tree.moduleState("snap4", "VolumeState"), "Active");
  EXPECT_FLOAT_EQ(tree.volume(1), 0.1f);
  tree.activate("snap4", false);
  tree.activate("snap3", false);
  EXPECT_FLOAT_EQ(tree.volume(0), 0.9f);
  EXPECT_FLOAT_EQ(tree.volume(1), 0.8f);

  // Releasing the middle one of three: the later one keeps the module, the earlier one stays covered.
  tree.setVolume(0, 0.5f);
  // Captured at 0.5, then the live volume goes back to 0.9 so that the three activations start
  // from the same initial values as before.
  tree.addVolumeSnapshot("snap5", {0});
  tree.setVolume(0, 0.9f);
  tree.activate("snap1", true);
  tree.activate("snap2", true);
  tree.activate("snap5", true);
  EXPECT_FLOAT_EQ(tree.volume(0), 0.5f);
  // For deck 1 the layers are 0.2, 0.4 and 0.5. Taking out the middle one must not write anything
  // to deck 1, as the top layer still owns it.
  tree.activate("snap2", false);
  EXPECT_EQ(tree.moduleState("snap5", "VolumeState"), "Active");
  EXPECT_EQ(tree.moduleState("snap1", "VolumeState"), "Over");
  EXPECT_FLOAT_EQ(tree.volume(0), 0.5f);
  // The module now goes to snap1 (0.2) and not to snap2, which was released earlier and may not
  // come back.
  tree.activate("snap5", false);
  EXPECT_EQ(tree.moduleState("snap1", "VolumeState"), "Active");
  EXPECT_FLOAT_EQ(tree.volume(0), 0.2f);
  tree.activate("snap1", false);
  EXPECT_FLOAT_EQ(tree.volume(0), 0.9f);
  EXPECT_FLOAT_EQ(tree.volume(1), 0.8f);
}

TEST(SnapshotControl, LatchSwapAndDeckSourcesDecideWhatIsApplied) {
  // Each case: the snapshot's settings, then the deck 2 volume after the button's press and after
  // its release (deck 1 was captured at 0.3, deck 2 at 0.6; both are live at 1 before).
  struct Case {
    const char* name;
    bool latch, swap;
    int deck2Source;  // with swap: 0 "No Deck", 1 "Deck A", 2 "Deck B"
    float pressed, released;
  };
  // The first two cases have swap off and differ only in the latch. In the last two, deck 2 takes
  // deck 1's 0.3 or, with no source, stays at its live 1.
  const Case cases[] = {{"momentary: applied while held", false, false, 2, 0.6f, 1.0f},
                        {"latched: the release keeps it", true, false, 2, 0.6f, 0.6f},
                        {"swap: deck 2 served from deck 1", false, true, 1, 0.3f, 1.0f},
                        {"swap: no deck leaves deck 2 alone", false, true, 0, 1.0f, 1.0f}};
  for (const Case& c : cases) {
    QTemporaryDir folder;
    SnapshotTree tree(folder.path());
    tree.setVolume(0, 0.3f);
    tree.setVolume(1, 0.6f);
    tree.addVolumeSnapshot("snap1", {0, 1});
    // Both decks go to 1, which is neither captured value, so an applied, a swapped and an
    // untouched deck 2 all read differently.
    tree.setVolume(0, 1.0f);
    tree.setVolume(1, 1.0f);
    Velk::setSwitch(tree.snap("snap1", "Latch"), c.latch);
    Velk::setSelectedEntry(tree.snap("snap1", "DeckSource2"), c.deck2Source);
    Velk::setSwitch(tree.snap("snap1", "Swap"), c.swap);
    // The state is set directly, true for the press and false for the release, because the latch
    // decides what the release does.
    Velk::setSwitch(tree.snap("snap1", "Active"), true);
    EXPECT_FLOAT_EQ(tree.volume(1), c.pressed) << c.name;
    Velk::setSwitch(tree.snap("snap1", "Active"), false);
    EXPECT_FLOAT_EQ(tree.volume(1), c.released) << c.name;
  }
}

TEST(SnapshotControl, DeleteReleasesTellsTheControllersAndDropsTheRightSnapshot) {
  QTemporaryDir folder;
  const QString stateFile = folder.filePath("state.xml");
  const QString snaps = folder.filePath("snaps");
  {
    SnapshotTree first(snaps);
    first.press("AddSnapshot");
    ASSERT_TRUE(StateSerializer(first.map.map.get()).write(stateFile, "/Engine/"));
  }
  // The list mixes a restored entry with new ones, so an index that fits only one of the two kinds
  // would delete the wrong snapshot.
  SnapshotTree tree(snaps, stateFile);  // snap1 restored, snap2 and snap3 added now
  // Captured while deck 1 is still at 1; the later 0.5 is the live value that the delete has to
  // bring back.
  tree.addVolumeSnapshot("snap2", {0});
  tree.press("AddSnapshot");
  tree.setVolume(0, 0.5f);
  tree.activate("snap2", true);
  ASSERT_FLOAT_EQ(tree.volume(0), 1.0f);
  // A weak pointer does not keep the node alive, so it turns null only when the last owner has let
  // go of the snapshot.
  ilx::WeakPtr<Node> deleted(tree.control->listNode()->getChild("snap2"));
  tree.select(-1);
  tree.press("DeleteSnapshot");
  EXPECT_EQ(tree.listed().size(), 3) << "no selection, no delete";

  // The selection counts from 0, so 1 is snap2, which is still active at this point.
  tree.select(1);
  tree.press("DeleteSnapshot");
  EXPECT_EQ(tree.listed(), (QStringList{"snap1", "snap3"}));
  EXPECT_FLOAT_EQ(tree.volume(0), 0.5f) << "released first";
  // What is passed on is the full path of the snapshot's button, the same form of path that
  // learning hands out.
  EXPECT_EQ(Velk::textOf(tree.state("/Engine/ControllerDevicesControl/DeletedProperty")),
            "/Engine/Snapshots/List/snap2/Active");
  EXPECT_FALSE(QFile::exists(QDir(snaps).filePath("snap2")));
  EXPECT_TRUE(QFile::exists(QDir(snaps).filePath("snap3")));
  EXPECT_EQ(deleted.get(), nullptr) << "nothing keeps the deleted snapshot";
  EXPECT_NE(tree.control->listNode()->getChild("snap3"), nullptr);
}

TEST(SnapshotControl, ADuplicateCopiesTheFileAndTheSettings) {
  QTemporaryDir folder;
  SnapshotTree tree(folder.path());
  tree.setVolume(0, 0.2f);
  tree.addVolumeSnapshot("snap1", {0});
  Velk::setText(tree.snap("snap1", "Name"), "Drop");
  Velk::setSwitch(tree.snap("snap1", "Latch"), true);
  // The live volume moves away from the captured 0.2, so a duplicate that captured anew instead of
  // copying the file would differ below.
  tree.setVolume(0, 1.0f);
  tree.select(0);
  tree.press("DuplicateSnapshot");
  ASSERT_EQ(tree.listed(), (QStringList{"snap1", "snap2"}));
  EXPECT_EQ(readFile(folder.filePath("snap2")), readFile(folder.filePath("snap1")));
  // The shown name is copied as it is, while the file name has to be new; two entries may
  // therefore both read "Drop".
  EXPECT_EQ(Velk::textOf(tree.snap("snap2", "Name")), "Drop");
  EXPECT_TRUE(Velk::switchState(tree.snap("snap2", "Latch")));
  EXPECT_TRUE(Velk::switchState(tree.snap("snap2", "DeckA")));
  Velk::setSwitch(tree.snap("snap2", "Active"), true);  // latched, linked at once
  EXPECT_FLOAT_EQ(tree.volume(0), 0.2f);
}

TEST(SnapshotControl, AFailedSaveWarnsAndMarksTheFileMissing) {
  QTemporaryDir folder;
  const QString snaps = folder.filePath("snaps");
  SnapshotTree tree(snaps);
  ASSERT_TRUE(QDir(snaps).removeRecursively());
  // A plain file in the folder's place blocks both writing below it and creating the folder again,
  // without relying on file permissions. The temporary QFile closes at the end of the statement
  // and leaves the empty file behind.
  ASSERT_TRUE(QFile(folder.filePath("snaps")).open(QIODevice::WriteOnly)) << "a file where the folder was";
  WarningCapture warnings;
  tree.press("AddSnapshot");
  EXPECT_FALSE(warnings.warnings().isEmpty());
  // The snapshot stays in the list after the failed save, but marked and with its button locked,
  // as after a restart without the file.
  EXPECT_TRUE(Velk::switchState(tree.snap("snap1", "FileMissing")));
  EXPECT_FALSE(Velk::isEditable(tree.snap("snap1", "Active")));
}

TEST(SnapshotControl, NamesThatLeaveTheListAreSkipped) {
  QTemporaryDir folder;
  const QString stateFile = folder.filePath("state.xml");
  const QString snaps = folder.filePath("snaps");
  {
    SnapshotTree first(snaps);
    first.press("AddSnapshot");
    first.press("AddSnapshot");
    ASSERT_TRUE(StateSerializer(first.map.map.get()).write(stateFile, "/Engine/"));
  }
  const QByteArray stored = readFile(stateFile);
  // If the text were not there, the replacement below would change nothing and the loop would test
  // an untouched state file.
  ASSERT_TRUE(stored.contains("name=\"snap1\""));
  for (const char* name : {"..", ".", "../x"}) {
    // QByteArray::replace works in place, so each name starts from a fresh copy of the stored
    // state.
    QByteArray edited = stored;
    writeFile(stateFile, edited.replace("name=\"snap1\"", QByteArray("name=\"") + name + "\""));
    WarningCapture warnings;
    SnapshotTree tree(snaps, stateFile);
    // The order shows both steps: the bad entry is dropped, leaving snap2, and then the scan finds
    // the file snap1 unlisted and appends it.
    EXPECT_EQ(tree.listed(), (QStringList{"snap2", "snap1"})) << name << ": its file comes back under its own name";
    EXPECT_FALSE(warnings.warnings().isEmpty()) << name;
  }
}

TEST(SnapshotControl, ModulesRestoreOnlyWhatTheyOverwroteAndUntypedStatesApplyNothing) {
  QTemporaryDir folder;
  // The last argument names a path that is left without a type, which the check near the end
  // confirms.
  SnapshotTree tree(folder.path(), QString(), nullptr, "/Engine/Deck1/Mixer/FXRack/FX4/ParamKnob");
  tree.setVolume(0, 0.2f);
  tree.addVolumeSnapshot("snap1", {0});
  // With the FX module on, activating snap1 also covers the untyped path, which has to stay
  // untouched.
  Velk::setSwitch(tree.snap("snap1", "FX"), true);
  tree.setVolume(0, 0.7f);
  tree.setVolume(1, 0.4f);
  tree.addVolumeSnapshot("snap2", {0, 1});
  tree.setVolume(1, 0.9f);

  tree.activate("snap1", true);
  EXPECT_FLOAT_EQ(tree.volume(0), 0.2f);
  tree.setVolume(0, 0.3f);  // a hand change of a captured value
  tree.activate("snap2", true);
  EXPECT_EQ(tree.moduleState("snap1", "VolumeState"), "Over");
  tree.activate("snap2", false);
  EXPECT_EQ(tree.moduleState("snap1", "VolumeState"), "Active");
  tree.activate("snap1", false);
  // Deck 1 returns to 0.7, its value before snap1 was applied; the 0.3 set by hand in between does
  // not replace the remembered value.
  EXPECT_FLOAT_EQ(tree.volume(0), 0.7f);
  EXPECT_FLOAT_EQ(tree.volume(1), 0.9f);

  // Switching the module off while active leaves the applied values in place.
  tree.activate("snap2", true);
  // Switching the module off is not a release: deck 2 stays at the applied 0.4 instead of going
  // back to 0.9.
  Velk::setSwitch(tree.snap("snap2", "Volume"), false);
  EXPECT_EQ(tree.moduleState("snap2", "VolumeState"), "Off");
  EXPECT_FLOAT_EQ(tree.volume(1), 0.4f);
  EXPECT_EQ(tree.state("/Engine/Deck1/Mixer/FXRack/FX4/ParamKnob")->stateType(), StateType::None);
  // The file still names the untyped path, with the value 0, so the number of entries does not
  // depend on which states have a type.
  EXPECT_TRUE(readFile(folder.filePath("snap1")).contains("FX4/ParamKnob\" value=\"0\""));
}

TEST(SnapshotControl, LearnHandsTheActivePathToTheLearnerAndQuitMarksTheLearnedExpression) {
  QTemporaryDir folder;
  SnapshotTree tree(folder.path());
  tree.press("AddSnapshot");
  Property* learner = tree.state("/Engine/AssignmentLearner/LearnSnapShot");
  Velk::setSwitch(tree.snap("snap1", "Learn"), true);
  EXPECT_EQ(Velk::textOf(learner), "/Engine/Snapshots/List/snap1/Active");
  // Emptying the learner's text is how the end of learning is reported back, and the snapshot's
  // switch follows it.
  Velk::setText(learner, "");
  EXPECT_FALSE(Velk::switchState(tree.snap("snap1", "Learn"))) << "the learner cleared its path";

  ilx::RefPtr<TwoStateTranslator> active = tree.snap("snap1", "Active")->translatorAs<TwoStateTranslator>();
  // The mark is put on once: an expression that already carries it stays the same, so repeated
  // quits do not pile it up, and "Unassigned" never gets it.
  const struct {
    const char* learned;
    const char* afterQuit;
  } cases[] = {{"Note 12", "!! Note 12"}, {"Unassigned", "Unassigned"}, {"!! Note 3", "!! Note 3"}};
  for (const auto& c : cases) {
    active->setLearnedExpression(c.learned);
    Velk::setSwitch(tree.state("/Engine/Quit"), true);
    // Quit is switched off again so that the next case sees a change to on.
    Velk::setSwitch(tree.state("/Engine/Quit"), false);
    EXPECT_EQ(active->learnedExpression(), c.afterQuit);
  }
}

}  // namespace
