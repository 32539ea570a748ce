// The effects rack node: presets are written from and read into a deck's rack subtree, on real
// signal paths whose racks are doubles; names that are not ".efx" files inside the presets folder,
// failed saves and damaged files leave good data alone; the bypass, the clearing action and the
// presets folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>

#include "common/state/files/StateXmlDocument.h"
#include "common/state/files/StateXmlFormat.h"
#include "fakes/WarningCapture.h"
#include "tests/engine/controls/FileContents.h"
#include "tests/engine/controls/FxTree.h"

namespace {

// Drives the effects rack node through its states: a test writes a path into "Save" or "Load", or
// flips "BypassFX" or "ClearFxRack", then checks the states, the files on disk, the captured
// warnings and the calls logged by the rack doubles. PresetTree gives deck 1 settings that differ
// from its effects' own starting values, so a restored value can be told from a profile's. The
// four decks share one call log, which is cleared after a set-up so that only the measured step
// shows. Decks count from 0 in the code and from 1 in state paths.
QStringList namesOf(const StateXmlElement& element) {
  QStringList names;
  for (const StateXmlElement& child : element.children)
    names << child.attribute(StateXml::kNameAttribute);
  return names;
}

// A tree with its presets folder and deck 1's first two slots set up as a user would.
struct PresetTree : FxTree {
  PresetTree() {
    EXPECT_TRUE(folder.isValid());
    Velk::setText(effectsPath(), folder.path());
    choose(0, 0, "Brake");
    // Must follow the choice of the effect, which applies the effect's profile: Brake's would put
    // the mix back to 1.0.
    Velk::setControllerValue(slot(0, 0, "Mix"), 0.25f);
    Velk::setControllerValue(slot(0, 0, "ParamKnob"), 0.75f);
    choose(0, 1, "Reverb");
    Velk::setSwitch(slot(0, 1, "SendMode"), false);
    // The set-up above has already called deck 1's rack; without this, tests that expect an empty
    // log would fail.
    device->log.clear();
  }
  QString file(const char* name) const { return folder.filePath(name); }
  // Setting the text is itself the command: the node reacts within the call, so a test can check
  // the file and the state right after it.
  void save(int deck, const QString& path) { Velk::setText(rack(deck, "Save"), path); }
  void load(int deck, const QString& path) { Velk::setText(rack(deck, "Load"), path); }

  QTemporaryDir folder;
};

TEST(FxRackControl, ASaveWritesTheRackSubtreeWithAnEmptySaveAndEmptiesIt) {
  PresetTree tree;
  tree.save(0, tree.file("a.efx"));
  EXPECT_EQ(Velk::textOf(tree.rack(0, "Save")), "");

  QFile file(tree.file("a.efx"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QString error;
  std::unique_ptr<StateXmlElement> document = parseStateXml(&file, StateXml::kLimits, &error);
  ASSERT_TRUE(document) << error.toStdString();
  ASSERT_EQ(document->children.size(), 1u);
  const StateXmlElement& top = document->children[0];
  EXPECT_EQ(top.tag, StateXml::kSubsetTag);
  EXPECT_EQ(top.attribute(StateXml::kNameAttribute), "FXRack");
  // The whole list is compared, order included. "ClearFxRack" is not in it, so a preset never
  // carries the clearing action.
  EXPECT_EQ(namesOf(top), (QStringList{"Load", "Save", "BypassFX", "FX1", "FX2", "FX3", "FX4"}));
  const QStringList slotStates{"Effect",
                               "Enable",
                               "Mix",
                               "SendMode",
                               "ParamKnob",
                               "ParamButton",
                               "ParamKnobValue",
                               "ParamKnobLabel",
                               "ParamKnobToolTip",
                               "ParamButtonLabel",
                               "ParamButtonToolTip"};
  // Children 0 to 2 are "Load", "Save" and "BypassFX", so 3 to 6 are the slots. FX3 and FX4 have
  // no effect chosen and still must write the full set of states.
  for (size_t i = 3; i < top.children.size(); ++i)
    EXPECT_EQ(namesOf(top.children[i]), slotStates) << i;
  // The stored "Save" is the emptied one.
  const StateXmlElement& save = top.children[1];
  EXPECT_EQ(save.attribute(StateXml::kSizeAttribute), "1");
  EXPECT_TRUE(tree.allRackCalls().empty()) << "a save calls no rack";
}

// Only the ending decides here: a lower-case ".efx" is written inside or outside the presets
// folder, while any other name is refused without a warning and stays in "Save".
TEST(FxRackControl, EfxFilesAreWrittenWhereverTheUserChose) {
  struct Case {
    const char* name;
    const char* text;  // a path from the presets folder, which lies in a temporary folder
    bool written;
  };
  const Case cases[] = {
      {"upper-case ending", "presets/a.EFX", false},      {"no ending", "presets/a", false},
      {"another folder", "elsewhere/outside.efx", true},  {"the folder around it", "presets/../outside.efx", true},
      {"a name in the presets folder", "bare.efx", true},
  };
  for (const Case& c : cases) {
    PresetTree tree;
    const QString presets = tree.file("presets");
    QDir(tree.folder.path()).mkpath("presets");
    QDir(tree.folder.path()).mkpath("elsewhere");
    // Moves the presets folder one level down from where PresetTree put it, so that "elsewhere"
    // lies outside it yet is still removed with the temporary folder.
    Velk::setText(tree.effectsPath(), presets);
    // A bare name lies in the presets folder; the others are full paths.
    const QString text = QString(c.text).contains('/') ? tree.file(c.text) : QString(c.text);
    // Works out where the file should land: "bare.efx" becomes presets/bare.efx, a full path is
    // kept, and "presets/../outside.efx" is reduced to outside.efx beside the presets folder.
    const QString written = QDir::cleanPath(QDir(presets).absoluteFilePath(text));
    WarningCapture warnings;
    tree.save(0, text);
    EXPECT_EQ(Velk::textOf(tree.rack(0, "Save")), c.written ? QString() : text) << c.name;
    EXPECT_EQ(QFileInfo(written).isFile(), c.written) << c.name;
    EXPECT_TRUE(warnings.warnings().isEmpty()) << c.name;
  }
}

TEST(FxRackControl, APresetInAnotherFolderLoads) {
  PresetTree tree;
  QDir(tree.folder.path()).mkpath("presets");
  QDir(tree.folder.path()).mkpath("elsewhere");
  Velk::setText(tree.effectsPath(), tree.file("presets"));
  const QString preset = tree.file("elsewhere/mine.efx");
  tree.save(0, preset);
  ASSERT_TRUE(QFileInfo(preset).isFile());
  // Index 2 is deck 3, whose slots start empty, so "Brake" and "Reverb" can only have come from
  // the file.
  tree.load(2, preset);
  EXPECT_EQ(Velk::textOf(tree.rack(2, "Load")), "");
  EXPECT_EQ(Velk::selectedText(tree.slot(2, 0, "Effect")), "Brake");
  EXPECT_EQ(Velk::selectedText(tree.slot(2, 1, "Effect")), "Reverb");
}

// A failed save differs from a refused name: it warns and empties "Save", where a refused name
// stays in the state and gives no warning.
TEST(FxRackControl, AFailedSaveWarnsKeepsTheOldFileAndStillEmptiesSave) {
  struct Case {
    const char* name;
    bool readOnlyFolder;  // else the preset's name is taken by a folder
  };
  for (const Case& c : {Case{"read-only folder", true}, Case{"name taken by a folder", false}}) {
    if (c.readOnlyFolder && geteuid() == 0)
      continue;  // permissions do not stop root
    PresetTree tree;
    const QString path = tree.file("a.efx");
    if (c.readOnlyFolder) {
      writeFile(path, "old preset");
      // Without the write bit the folder takes no new or renamed entries, while the old preset in
      // it can still be read for the comparison below.
      ASSERT_TRUE(QFile::setPermissions(tree.folder.path(), QFile::ReadOwner | QFile::ExeOwner));
    } else {
      ASSERT_TRUE(QDir(tree.folder.path()).mkdir("a.efx"));
    }
    WarningCapture warnings;
    tree.save(0, path);
    // Looks for this exact message as a whole entry of the list; further warnings beside it do not
    // fail the test.
    EXPECT_TRUE(warnings.warnings().contains("FxRackControl: the effects rack could not be saved to '" + path + "'."))
        << c.name << ": " << warnings.warnings().join(" | ").toStdString();
    EXPECT_EQ(Velk::textOf(tree.rack(0, "Save")), "") << c.name;
    if (c.readOnlyFolder) {
      EXPECT_EQ(readFile(path), "old preset");
      // The write bit must come back before the tree goes out of scope, or the temporary folder
      // could not delete its contents.
      QFile::setPermissions(tree.folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    } else {
      EXPECT_TRUE(QFileInfo(path).isDir());
    }
  }
}

TEST(FxRackControl, ALoadOnAnotherDeckGivesItsSlotsTheStatesAndCallsOnlyItsRack) {
  PresetTree tree;
  tree.save(0, tree.file("a.efx"));
  Velk::setText(tree.slot(0, 0, "ParamKnobLabel"), "Speed");  // after the save: not in the preset
  tree.device->log.clear();

  tree.load(2, tree.file("a.efx"));
  EXPECT_EQ(Velk::textOf(tree.rack(2, "Load")), "");
  EXPECT_EQ(Velk::selectedText(tree.slot(2, 0, "Effect")), "Brake");
  EXPECT_FLOAT_EQ(Velk::controllerValue(tree.slot(2, 0, "Mix")), 0.25f) << "no profile (Brake's mix is 1.0)";
  EXPECT_FLOAT_EQ(Velk::controllerValue(tree.slot(2, 0, "ParamKnob")), 0.75f);
  EXPECT_TRUE(Velk::switchState(tree.slot(2, 0, "Enable")));
  EXPECT_EQ(Velk::selectedText(tree.slot(2, 1, "Effect")), "Reverb");
  EXPECT_FALSE(Velk::switchState(tree.slot(2, 1, "SendMode"))) << "no profile (Reverb's is Send)";
  EXPECT_EQ(Velk::textOf(tree.slot(2, 0, "ParamKnobLabel")), "");

  const std::vector<std::string> calls = tree.allRackCalls();
  // The log of all racks is as long as deck 3's own, so no other rack was called.
  EXPECT_EQ(calls.size(), tree.rackCalls(2).size()) << "only deck 3's rack is called";
  // Each slot's effect reaches the rack before its settings.
  const auto at = [&](const std::string& line) { return std::find(calls.begin(), calls.end(), line) - calls.begin(); };
  // A line that is not in the log gets the index calls.size(). With 20 calls and no mix call, an
  // effect at 3 would still pass as 3 < 20, so the next check proves that the mix call is there.
  EXPECT_LT(at("rack2.setEffect 0 Brake"), at("rack2.setEffectMix 0 0.25"));
  EXPECT_LT(at("rack2.setEffectMix 0 0.25"), static_cast<long>(calls.size()));
  EXPECT_LT(at("rack2.setEffectKnob 0 0 0.75"), static_cast<long>(calls.size()));
  EXPECT_LT(at("rack2.setEffect 1 Reverb"), static_cast<long>(calls.size()));
  EXPECT_EQ(Velk::selectedText(tree.slot(0, 0, "Effect")), "Brake") << "deck 1 untouched";
  EXPECT_EQ(Velk::textOf(tree.slot(0, 0, "ParamKnobLabel")), "Speed");
}

TEST(FxRackControl, APresetsBypassReachesTheRackOnceItIsLoaded) {
  PresetTree tree;
  Velk::setSwitch(tree.rack(0, "BypassFX"), true);
  tree.save(0, tree.file("bypassed.efx"));
  tree.device->log.clear();
  tree.load(2, tree.file("bypassed.efx"));
  EXPECT_TRUE(Velk::switchState(tree.rack(2, "BypassFX")));
  const std::vector<std::string> calls = tree.rackCalls(2);
  // Stops the test here on an empty list, since back() on an empty vector is undefined.
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "rack2.setBypassed 1") << "applied once, after the slots";
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "rack2.setBypassed 1"), 1);
}

// Each refused load must leave the slots, the racks and the map's registered reader as they were.
// A file refused before its content is parsed leaves its path in "Load"; one that is read and
// found unusable has "Load" emptied.
TEST(FxRackControl, LoadsThatFindNoUsablePresetChangeNothing) {
  enum Kind { kNone, kContent, kFolder, kTooLarge };
  struct Case {
    const char* name;
    const char* file;
    Kind kind;
    QByteArray content;  // the file's bytes (kContent)
    // True for the two files that pass the checks on name, kind and size but fail on content: the
    // wrong revision and the broken XML.
    bool loadEmptied;
    const char* warning;  // a warning that names the refusal, or none
  };
  const Case cases[] = {
      {"missing file", "missing.efx", kNone, {}, false, "is missing"},
      {"upper-case ending", "a.EFX", kContent, "<VelkStateXML rev=\"2.0.0\"/>", false, nullptr},
      {"wrong revision", "old.efx", kContent, "<VelkStateXML rev=\"1.0.0\"><subset name=\"FXRack\"/></VelkStateXML>",
       true, nullptr},
      {"not XML", "broken.efx", kContent, "<VelkStateXML rev=\"2.0.0\"><subset", true, nullptr},
      {"a folder", "folder.efx", kFolder, {}, false, "is not a regular file"},
      {"too large", "huge.efx", kTooLarge, {}, false, "more than a state file may"},
  };
  for (const Case& c : cases) {
    PresetTree tree;
    if (c.kind == kContent)
      writeFile(tree.file(c.file), c.content);
    if (c.kind == kFolder) {
      ASSERT_TRUE(QDir(tree.folder.path()).mkdir(c.file));
    }
    if (c.kind == kTooLarge) {
      // A saved preset, grown past what any state file may hold (sparse: no disk is used).
      tree.save(0, tree.file(c.file));
      QFile huge(tree.file(c.file));
      // One byte past the limit, the smallest size that must be refused.
      ASSERT_TRUE(huge.resize(StateXml::kMaxFileSize + 1));
    }
    WarningCapture warnings;
    // An engine state file is registered meanwhile: a refused preset must not restore from it.
    tree.save(0, tree.file("engine.efx"));
    // The prefix maps the file's "FXRack" subset to deck 3, the same deck the refused preset is
    // loaded on, so a fall-back to this reader would find matching states.
    ilx::RefPtr<StateDeSerializer> engineFile(
        new StateDeSerializer(tree.file("engine.efx"), tree.map.map.get(), "/Engine/Deck3/Mixer/"));
    ASSERT_TRUE(engineFile->isValid());
    tree.device->log.clear();
    tree.load(2, tree.file(c.file));
    EXPECT_EQ(Velk::textOf(tree.rack(2, "Load")), c.loadEmptied ? QString() : tree.file(c.file)) << c.name;
    // engine.efx holds "Brake" for this slot, so a restore from the registered reader would show
    // up here.
    EXPECT_EQ(Velk::selectedText(tree.slot(2, 0, "Effect")), "") << c.name;
    EXPECT_TRUE(tree.allRackCalls().empty()) << c.name;
    EXPECT_EQ(tree.map->deSerializer(), engineFile.get()) << c.name << ": the registered reader is put back";
    if (c.warning) {
      EXPECT_EQ(warnings.warnings().filter(c.warning).size(), 1) << c.name;
    }
  }
}

TEST(FxRackControl, ClearingTheRackEmptiesEverySlotAndSwitchesTheBypassOff) {
  PresetTree tree;
  Velk::setSwitch(tree.rack(0, "BypassFX"), true);
  tree.device->log.clear();
  Velk::setSwitch(tree.rack(0, "ClearFxRack"), true);
  for (int place = 0; place < 4; ++place)
    EXPECT_EQ(Velk::selectedText(tree.slot(0, place, "Effect")), "") << place;
  EXPECT_FALSE(Velk::switchState(tree.rack(0, "BypassFX")));
  const std::vector<std::string> calls = tree.rackCalls(0);
  // The line ends in a blank because the effect's name, the last argument, is empty: clearing a
  // slot reaches the rack as choosing no effect.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "rack0.setEffect 0 "), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "rack0.setEffect 1 "), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "rack0.setBypassed 0"), calls.end());
  EXPECT_EQ(Velk::selectedText(tree.slot(1, 0, "Effect")), "") << "deck 2 was empty anyway";
  EXPECT_TRUE(tree.rackCalls(1).empty());
}

TEST(FxRackControl, ThePresetsFolderIsCreatedOrItsFailureWarned) {
  FxTree tree;
  QTemporaryDir base;
  // None of the three levels exists yet, so setting the path has to create the parents too.
  const QString nested = base.filePath("one/two/Presets");
  Velk::setText(tree.effectsPath(), nested);
  EXPECT_TRUE(QFileInfo(nested).isDir());

  // No folder can be made beneath a plain file, whoever runs the test; a permission bit would not
  // stop root.
  writeFile(base.filePath("plain"), "a file");
  const QString blocked = base.filePath("plain/Presets");
  WarningCapture warnings;
  Velk::setText(tree.effectsPath(), blocked);
  // Compares the complete list, so the failure must be warned of exactly once.
  EXPECT_EQ(warnings.warnings(), QStringList{"FxRackControl: Velk was not able to create the folder '" + blocked +
                                             "' due to a unknown reason."});
}

TEST(FxRackControl, NothingReachesTheRackBeforeTheDevice) {
  // Builds the nodes without start(), so the facade has no Device yet.
  FxTree tree(4, false);
  tree.device->log.clear();
  // Switching on now makes the later switching off a real change of the state.
  Velk::setSwitch(tree.rack(0, "BypassFX"), true);
  EXPECT_TRUE(tree.allRackCalls().empty());
  tree.start();
  tree.device->log.clear();
  Velk::setSwitch(tree.rack(0, "BypassFX"), false);
  EXPECT_EQ(tree.rackCalls(0), (std::vector<std::string>{"rack0.setBypassed 0"}));
}

}  // namespace
