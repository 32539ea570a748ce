// The GUI root's colour schemes with real scheme files in a skin folder and the Default skin in a
// real window: the scheme selected at start colours the window, selecting another recolours it,
// and the skin's save, new, duplicate, delete and apply properties write and remove files. Bad
// names, failing writes and files that are no schemes leave the good files and the choice alone.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPalette>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "QuickItems.h"
#include "app/panel/VelkDeclarativeView.h"
#include "app/shell/panel/DefaultScheme.h"
#include "app/shell/panel/VelkGUI.h"
#include "common/state/StateMap.h"
#include "common/state/TranslatorFactory.h"
#include "common/state/files/TextStateFile.h"
#include "common/state/translators/ChildListTranslator.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/StringTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "fakes/LoopbackPipe.h"
#include "fakes/WarningCapture.h"

namespace SchemesTestLocal {

// Has the exact form a save writes: one tab between key and value, a newline after each line.
// Tests can therefore compare a written file with it byte for byte.
const QByteArray kNight = "/Scheme/Background\t#202020\n/Scheme/DeckA\t#112233\n";

// A file that cannot be opened gives a marker instead of empty bytes, so a failed comparison tells
// a missing file from an empty one.
QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool writeAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

/// The keys of a scheme file, in file order.
QStringList keysOf(const QByteArray& bytes) {
  // The key is the text up to the first whitespace, so "/Scheme/DeckA\t#112233" gives
  // "/Scheme/DeckA". Trimming comes first, so an indented "# word" is skipped here, while the
  // loader takes "#" as a key.
  QStringList keys;
  for (const QByteArray& line : bytes.split('\n')) {
    const QString text = QString::fromUtf8(line).trimmed();
    if (!text.isEmpty() && !text.startsWith('#'))
      keys.append(text.section(QRegularExpression("\\s"), 0, 0));
  }
  return keys;
}

// SetUp prepares the settings, the skin folder and the quit properties but starts no GUI. Each
// test first puts its scheme files in place and then calls makeGui, because the stored choice is
// loaded at start.
class SchemesTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    // Must come before the first QSettings object, since setPath does not affect existing ones.
    // Settings then land in the temporary folder and the user's own stay untouched.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.filePath("config"));
    QSettings("Corvane", "Velk").setValue("ApplicationPath", folder.filePath("app") + "/");
    // The Default skin of the source tree, with a scheme folder of the test's own.
    ASSERT_TRUE(QDir().mkpath(skin()));
    // The QML files are links into the source tree, but Schemes is left out. Schemes that a test
    // writes or deletes there exist in the temporary folder alone.
    for (const char* file : {"Velk.qml", "SplashScreen.qml", "MessageBox.qml", "Content"})
      ASSERT_TRUE(QFile::link(QString(VELK_SKINS_DIR) + "/Default/" + file, skin() + "/" + file));
    // Both properties need their trigger state before any scheme is loaded, because one test
    // checks that a scheme line cannot change the type of /Engine/Quit.
    for (const char* path : {"/Engine/Quit", "/Engine/GuiQuit"})
      map->getProperty(path)->setStateRaw(ActionTriggerTranslator::createInitialState(false, false, "", ""));
  }
  // The GUI goes before its settings file is removed, so no live window is left working with
  // settings that have vanished.
  void TearDown() override {
    gui.reset();
    QFile::remove(folder.filePath("config/Corvane/Velk.conf"));
  }

  QString skin() const { return folder.filePath("app/Skins/Default"); }
  QString schemes() const { return skin() + "/Schemes"; }
  QString schemeFile(const QString& name) const { return schemes() + "/" + name + ".scheme"; }
  /// The skin's Default and Night schemes.
  void addSchemes() {
    // A failed ASSERT in a helper leaves the helper, not the test that called it.
    ASSERT_TRUE(QDir().mkpath(schemes()));
    ASSERT_TRUE(writeAll(schemeFile("Default"), readAll(Velk::defaultSchemePath())));
    ASSERT_TRUE(writeAll(schemeFile("Night"), kNight));
  }
  // Lists whatever lies in the folder, directories and other endings included, so a stray file
  // from a refused name would show up in the comparison.
  QStringList schemeFiles() const {
    return QDir(schemes()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
  }
  // Opens the settings anew for each call, under the same two names as in SetUp, and so reads what
  // the GUI has stored by then.
  static QVariant setting(const QString& key) { return QSettings("Corvane", "Velk").value(key); }
  static void setSetting(const QString& key, const QVariant& value) {
    QSettings("Corvane", "Velk").setValue(key, value);
  }

  // The assignment builds the new GUI before it drops an old one. A test that starts twice
  // therefore calls gui.reset() first, so that two never share the map.
  void makeGui() {
    gui = std::make_unique<VelkGUI>(nullptr, map.get(), nullptr);
    gui->start();
  }
  /// The engine reports that it has loaded: the main skin shows.
  void showMainSkin() {
    map->getProperty("/Engine/StartupProgress")
        ->setStateRaw(NormalizedFloatTranslator::createInitialState(1.0f, 0, 0, 1, 0.01f, "%.2f"));
    // The view appears some time after the progress value is set, so this runs the event loop for
    // up to ten seconds. Exposure is awaited as well because deckAShown reads pixels from the
    // drawn window.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gui->view() != nullptr; }, 10000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(gui.get()));
  }
  // Needs showMainSkin first, since it uses the view unchecked. While the deck item is not there
  // the result is an invalid colour, which equals none of the expected ones, so QTRY_COMPARE keeps
  // trying.
  QColor deckAShown() {
    QQuickItem* deck = findItem(gui->view()->rootObject(), "Deck A");
    return deck ? QColor(gui->view()->grabFramebuffer().pixel(centreOf(deck))) : QColor();
  }

  Property* property(const char* path) { return map->getProperty(path); }
  QString text(const char* path) { return StringTranslator::stringOf(property(path)->state()); }
  void setText(const char* path, const QString& value) { property(path)->stringTranslator()->setString(value); }
  ilx::RefPtr<StringListTranslator> selection() {
    return property("/GUI/SelectScheme")->translatorAs<StringListTranslator>();
  }
  void select(const char* name) {
    // indexOf gives a negative number for a name that is not listed. Stopping here keeps that from
    // being set as the index.
    ASSERT_GE(selection()->indexOf(name), 0) << name;
    selection()->setIndex(selection()->indexOf(name));
  }
  ilx::RefPtr<TwoStateTranslator> trigger(const char* path) {
    return property(path)->translatorAs<TwoStateTranslator>();
  }
  // A property without a string list state gives an empty list, the same as a list with no
  // entries.
  QStringList listed(const char* path) {
    ilx::RefPtr<StringListTranslator> list = property(path)->translatorAs<StringListTranslator>();
    return list ? list->entries() : QStringList();
  }
  QStringList children() {
    ilx::RefPtr<ChildListTranslator> list = property("/Scheme/children")->childListTranslator();
    return list ? list->children() : QStringList();
  }

  // The order matters: the map is given the pipe's address and the GUI the map's, and members are
  // destroyed in reverse, so each goes before what it points to.
  QTemporaryDir folder;
  LoopbackPipe pipe;
  ilx::RefPtr<StateMap> map{new StateMap(new TranslatorFactory, &pipe)};
  std::unique_ptr<VelkGUI> gui;
};

TEST_F(SchemesTest, TheStoredSchemeLoadsAtStartAndSelectingAnotherRecoloursTheWindow) {
  addSchemes();
  makeGui();

  // Sorted because the order in which the folder's names arrive is not part of what is tested.
  QStringList names = gui->schemeNames();
  names.sort();
  EXPECT_EQ(names, QStringList({"Default", "Night"}));
  EXPECT_EQ(selection()->string(), "Default") << "no stored choice: Default";
  EXPECT_EQ(children().size(), 234);
  // The count is repeated with a filter to show that each of the 234 paths lies below /Scheme/ and
  // has at least one more character.
  EXPECT_EQ(children().filter(QRegularExpression("^/Scheme/.")).size(), 234);
  // Of the 234 values 180 count as colours; the other 54, fonts among them, stay out of the colour
  // list.
  EXPECT_EQ(listed("/GUI/SchemeColorList").size(), 180);
  EXPECT_EQ(text("/Scheme/Background"), "#131317");
  EXPECT_EQ(text("/Scheme/Clock/DeckA/Background"), "#D0712366");
  EXPECT_EQ(gui->palette().color(QPalette::Active, QPalette::Window), QColor("#131317"));
  EXPECT_EQ(gui->palette().color(QPalette::Inactive, QPalette::Window), QColor("#131317"));
  for (const char* path : {"/GUI/DeleteScheme", "/GUI/ApplySchemeChange"})
    EXPECT_FALSE(trigger(path)->editable()) << path;

  showMainSkin();
  // Polls, because the new colour reaches the framebuffer only when the scene is drawn again.
  QTRY_COMPARE(deckAShown(), QColor("#EFB03D"));

  select("Night");
  EXPECT_EQ(setting("Scheme").toString(), "Night");
  QTRY_COMPARE(deckAShown(), QColor("#112233"));
  EXPECT_EQ(gui->palette().color(QPalette::Window), QColor("#202020"));
  // Night has two keys, so the list shrinks from 234 to 2: selecting a scheme replaces the list of
  // keys and does not add to it.
  EXPECT_EQ(children(), QStringList({"/Scheme/Background", "/Scheme/DeckA"}));
  for (const char* path : {"/GUI/DeleteScheme", "/GUI/ApplySchemeChange"})
    EXPECT_TRUE(trigger(path)->editable()) << path;

  // The next start selects the stored choice.
  gui.reset();
  makeGui();
  EXPECT_EQ(selection()->string(), "Night");
  EXPECT_EQ(text("/Scheme/DeckA"), "#112233");
}

TEST_F(SchemesTest, SchemeLinesAndKeysOutsideTheSchemeTree) {
  addSchemes();
  // The lines cover the ways a key and its value can be parted: one space, several spaces, no
  // value at all. Blanks inside a value stay, so the font keeps its three-word family, while the
  // trailing blanks go.
  ASSERT_TRUE(writeAll(schemeFile("Cases"),
                       "/Scheme/Background #101010\n"
                       "  # word\n"
                       "/Scheme/Fonts/Artist_win   Three Word Family,10,-1,5,50,0,0,0,0,0  \n"
                       "/Scheme/Alone\n"
                       "/Scheme/Seven #1234567\n"
                       "/Scheme/Five #12345\n"
                       "/Scheme/Named red\n"
                       "/Engine/Quit true\n"));
  makeGui();
  // Drops the messages sent during the start, so the checks below see just those caused by
  // selecting Cases.
  pipe.frames.clear();
  WarningCapture warnings;
  select("Cases");

  const struct {
    const char* path;
    const char* value;  // null: not set
  } cases[] = {
      {"/Scheme/Background", "#101010"},
      {"#", nullptr},  // an indented "# word" is the key "#", which lies outside the scheme tree
      {"/Scheme/Fonts/Artist_win", "Three Word Family,10,-1,5,50,0,0,0,0,0"},
      {"/Scheme/Alone", ""},
      {"/Scheme/Five", "#12345"},
      {"/Scheme/Named", "red"},
  };
  // A null value means the key must not have become a property. That is asked with hasProperty,
  // because getProperty also hands out paths that were not set before, as SetUp relies on.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    if (c.value)
      EXPECT_EQ(text(c.path), c.value);
    else
      EXPECT_FALSE(map->hasProperty(c.path));
  }
  EXPECT_EQ(listed("/GUI/SchemeColorList"), QStringList({"/Scheme/Background", "/Scheme/Seven"}))
      << "seven digits are a colour; five digits and a name are not";
  EXPECT_EQ(children(), QStringList({"/Scheme/Background", "/Scheme/Fonts/Artist_win", "/Scheme/Alone", "/Scheme/Seven",
                                     "/Scheme/Five", "/Scheme/Named"}));

  EXPECT_FALSE(warnings.warnings().filter("/Engine/Quit lies outside /Scheme/").isEmpty());
  // Loading the line "/Engine/Quit true" as text would have replaced the trigger state and could
  // have sent a quit to the engine.
  EXPECT_EQ(property("/Engine/Quit")->state().type(), StateType::ActionTrigger) << "keeps its type";
  EXPECT_FALSE(trigger("/Engine/Quit")->state());
  for (const QByteArray& frame : pipe.frames)
    EXPECT_FALSE(frame.contains("/Engine/Quit")) << "no message about the engine's quit reaches the engine";
  // With no frames the loop above would pass without checking anything.
  EXPECT_FALSE(pipe.frames.isEmpty()) << "the scheme's own values are sent";
}

TEST_F(SchemesTest, SavingWritesTheLoadedKeysInOrderAndEverySaveWrites) {
  addSchemes();
  makeGui();
  const QString saved = folder.filePath("Exported.scheme");
  // Writing a path to this property does the save at once and then empties the property.
  setText("/GUI/SaveScheme", saved);
  EXPECT_EQ(text("/GUI/SaveScheme"), "") << "ready for the next save";

  const QByteArray bytes = readAll(saved);
  EXPECT_FALSE(bytes.contains('\r'));
  const QStringList keys = keysOf(readAll(Velk::defaultSchemePath()));
  ASSERT_EQ(keys.size(), 234);
  EXPECT_EQ(keysOf(bytes), keys);
  // trimmed() takes off the last newline; otherwise split would add an empty 235th line.
  const QList<QByteArray> lines = bytes.trimmed().split('\n');
  ASSERT_EQ(lines.size(), 234);
  for (const QByteArray& line : lines)
    EXPECT_EQ(line.count('\t'), 1) << line.constData();
  // The family name holds spaces, so this line also shows that the tab alone parts key and value.
  EXPECT_TRUE(lines.contains("/Scheme/Fonts/Artist_win\tDejaVu Sans Condensed,10,-1,5,50,0,0,0,0,0"));

  // Read back: the same keys, in the same order, with the same values.
  ilx::RefPtr<StateMap> other(new StateMap(new TranslatorFactory, nullptr));
  // A new map without a pipe holds nothing from the GUI, so what it shows was read from the file.
  // The keys are gathered in this property in file order.
  Property* collected = other->getProperty("/Temp/Keys");
  ASSERT_TRUE(loadTextStateFile(saved, other.get(), QString(), collected, ".*"));
  EXPECT_EQ(collected->translatorAs<StringListTranslator>()->entries(), keys);
  EXPECT_EQ(StringTranslator::stringOf(other->getProperty("/Scheme/Clock/DeckA/Background")->state()), "#D0712366");

  for (const char* colour : {"#111111", "#222222"}) {
    SCOPED_TRACE(colour);
    setText("/Scheme/Background", colour);
    // The path is the same as in the save before. It still counts as a change because the property
    // was emptied after that save.
    setText("/GUI/SaveScheme", saved);
    EXPECT_TRUE(readAll(saved).contains(QByteArray("/Scheme/Background\t") + colour + "\n"));
  }

  // A file saved into the skin's folder is listed.
  setText("/GUI/SaveScheme", schemeFile("Saved"));
  EXPECT_TRUE(gui->schemeNames().contains("Saved"));
}

TEST_F(SchemesTest, DefaultCannotBeDeletedOrOverwrittenAnotherSchemeCan) {
  addSchemes();
  makeGui();
  const QByteArray original = readAll(schemeFile("Default"));
  // Makes the shown scheme differ from the Default file, so an apply that went through by mistake
  // would change the bytes compared below.
  setText("/Scheme/DeckA", "#010203");
  for (const char* path : {"/GUI/DeleteScheme", "/GUI/ApplySchemeChange"}) {
    SCOPED_TRACE(path);
    trigger(path)->setState(true);
    // A finished action sets its trigger back to false, as Night's does further down. A trigger
    // that is still true shows that nothing acted on it, so the test resets it by hand.
    EXPECT_TRUE(trigger(path)->state()) << "not editable: left as it is";
    EXPECT_EQ(readAll(schemeFile("Default")), original);
    trigger(path)->setState(false);
  }

  select("Night");
  setText("/Scheme/DeckA", "#445566");
  trigger("/GUI/ApplySchemeChange")->setState(true);
  EXPECT_FALSE(trigger("/GUI/ApplySchemeChange")->state());
  // Just Night's own two keys are written, in their old order, with the changed value in place.
  EXPECT_EQ(readAll(schemeFile("Night")), "/Scheme/Background\t#202020\n/Scheme/DeckA\t#445566\n");
  EXPECT_EQ(selection()->string(), "Night") << "applying does not reload";

  trigger("/GUI/DeleteScheme")->setState(true);
  EXPECT_FALSE(trigger("/GUI/DeleteScheme")->state());
  EXPECT_FALSE(QFile::exists(schemeFile("Night")));
  EXPECT_EQ(gui->schemeNames(), QStringList({"Default"}));
  EXPECT_EQ(selection()->string(), "Default");
  EXPECT_EQ(setting("Scheme").toString(), "Default");
  // Deleting the selected scheme falls back to Default and also loads it, so the shown value is no
  // longer #445566.
  EXPECT_EQ(text("/Scheme/DeckA"), "#EFB03D");
}

TEST_F(SchemesTest, DuplicateWritesOneFileWithOrWithoutTheEndingAndSelectsIt) {
  addSchemes();
  makeGui();
  select("Night");
  // The second round writes to the x.scheme that the first one left, so it also covers duplicating
  // onto an existing name.
  for (const char* text : {"x.scheme", "x"}) {
    SCOPED_TRACE(text);
    setText("/GUI/DuplicateScheme", text);
    EXPECT_EQ(schemeFiles(), QStringList({"Default.scheme", "Night.scheme", "x.scheme"}));
    EXPECT_EQ(readAll(schemeFile("x")), kNight);
    EXPECT_EQ(selection()->string(), "x");
    EXPECT_EQ(setting("Scheme").toString(), "x");
    // Needs this-> because the loop variable text hides the helper of the same name.
    EXPECT_EQ(this->text("/GUI/DuplicateScheme"), "");
    // Back to Night, so the next round has to change both the selection and the stored choice
    // again.
    select("Night");
  }
}

TEST_F(SchemesTest, NewSchemeStartsFromTheDefaultValues) {
  addSchemes();
  makeGui();
  select("Night");
  // Night has no DeckB, so this value exists only in the map. The new scheme must take #F68622
  // from the defaults and not carry #999999 over.
  setText("/Scheme/DeckB", "#999999");
  setText("/GUI/NewScheme", "y");
  EXPECT_EQ(text("/Scheme/Background"), "#131317");
  EXPECT_EQ(text("/Scheme/DeckB"), "#F68622");
  // The file holds the full set of default keys, although the scheme shown before had two.
  EXPECT_EQ(keysOf(readAll(schemeFile("y"))), keysOf(readAll(Velk::defaultSchemePath())));
  EXPECT_TRUE(readAll(schemeFile("y")).contains("/Scheme/DeckB\t#F68622\n"));
  EXPECT_EQ(selection()->string(), "y");
  EXPECT_EQ(setting("Scheme").toString(), "y");
  EXPECT_TRUE(trigger("/GUI/DeleteScheme")->editable());
  EXPECT_EQ(text("/GUI/NewScheme"), "");
  EXPECT_EQ(text("/GUI/DuplicateScheme"), "");
}

TEST_F(SchemesTest, NamesThatLeaveTheFolderOrAreProtectedWriteNothing) {
  addSchemes();
  makeGui();
  select("Night");
  const struct {
    const char* path;
    const char* text;
  } cases[] = {
      {"/GUI/DuplicateScheme", "../x"}, {"/GUI/DuplicateScheme", "a/b"}, {"/GUI/DuplicateScheme", "Default"},
      {"/GUI/NewScheme", "../x"},       {"/GUI/NewScheme", "Default"},   {"/GUI/NewScheme", "a,b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.text);
    // Made anew for each case, so a warning from an earlier name cannot satisfy the check.
    WarningCapture warnings;
    setText(c.path, c.text);
    EXPECT_EQ(text(c.path), "");
    EXPECT_FALSE(warnings.warnings().isEmpty());
    EXPECT_EQ(schemeFiles(), QStringList({"Default.scheme", "Night.scheme"}));
    // "../x" joined to the Schemes folder would end up here, one level up, where schemeFiles()
    // does not look.
    EXPECT_FALSE(QFile::exists(skin() + "/x.scheme"));
    EXPECT_EQ(readAll(schemeFile("Default")), readAll(Velk::defaultSchemePath()));
    EXPECT_EQ(selection()->string(), "Night");
    EXPECT_EQ(setting("Scheme").toString(), "Night");
    EXPECT_EQ(text("/Scheme/DeckA"), "#112233") << "the shown scheme stays";
  }
}

TEST_F(SchemesTest, AFailedWriteKeepsTheChoice) {
  addSchemes();
  makeGui();
  select("Night");
  // A directory cannot be opened for writing as a file, whatever rights the test runs with, so the
  // write is sure to fail.
  ASSERT_TRUE(QDir().mkpath(schemeFile("z")));  // a directory holds the file's name
  WarningCapture warnings;
  setText("/GUI/DuplicateScheme", "z");
  EXPECT_FALSE(warnings.warnings().filter("could not be written").isEmpty());
  EXPECT_EQ(setting("Scheme").toString(), "Night");
  EXPECT_EQ(selection()->string(), "Night");
  EXPECT_EQ(text("/GUI/DuplicateScheme"), "");
  EXPECT_TRUE(QFileInfo(schemeFile("z")).isDir());

  warnings.clear();
  // The same obstacle for a save by full path, which reports its failure in other words.
  setText("/GUI/SaveScheme", schemeFile("z"));
  EXPECT_FALSE(warnings.warnings().filter("could not be saved").isEmpty());
  EXPECT_EQ(text("/GUI/SaveScheme"), "");
  EXPECT_EQ(readAll(schemeFile("Night")), kNight);
}

TEST_F(SchemesTest, AFileWithoutSchemeKeysChangesNothingAndIsNotOverwritten) {
  addSchemes();
  QByteArray garbage("\x89PNG\r\n\x1a\n", 8);
  // The last line comes close to a key, but /Scheme has nothing below it and so lies outside the
  // tree.
  garbage += QByteArray(4, '\0') + "IHDR\xff\xfe garbage\n<html>\n/Scheme\n";
  ASSERT_TRUE(writeAll(schemeFile("Bad"), garbage));
  makeGui();
  select("Night");
  WarningCapture warnings;
  select("Bad");
  EXPECT_FALSE(warnings.warnings().filter("holds no scheme keys").isEmpty());
  // A file that yields no keys leaves the values and the key list of Night in place, even though
  // Bad is now the selected name.
  EXPECT_EQ(text("/Scheme/DeckA"), "#112233");
  EXPECT_EQ(children(), QStringList({"/Scheme/Background", "/Scheme/DeckA"}));

  warnings.clear();
  // Applying writes the shown values to the selected file, which would put Night's colours into
  // Bad. It is refused because Bad never loaded.
  trigger("/GUI/ApplySchemeChange")->setState(true);
  EXPECT_FALSE(warnings.warnings().filter("did not load").isEmpty());
  EXPECT_EQ(readAll(schemeFile("Bad")), garbage);

  // What is shown can still be kept under another name; the broken file can be removed.
  setText("/GUI/DuplicateScheme", "Copy");
  EXPECT_EQ(readAll(schemeFile("Copy")), kNight);
  // Duplicating has selected Copy, so Bad must be chosen again before the delete.
  select("Bad");
  trigger("/GUI/DeleteScheme")->setState(true);
  EXPECT_FALSE(QFile::exists(schemeFile("Bad")));
}

TEST_F(SchemesTest, ASkinWithoutSchemesLoadsNothingAndAVanishedFileLoadsTheBuiltInScheme) {
  // addSchemes is not called, so the skin has no Schemes folder at all.
  makeGui();
  EXPECT_EQ(selection()->numEntries(), 0) << "SelectScheme stays as it was";
  EXPECT_TRUE(property("/Scheme/Background")->state().isNone());
  WarningCapture lines;
  gui->loadScheme();
  EXPECT_FALSE(lines.debugLines().filter("Could not fine any scheme file").isEmpty());
  gui.reset();

  ASSERT_TRUE(QDir().mkpath(schemes()));
  ASSERT_TRUE(writeAll(schemeFile("Night"), kNight));
  // Stored before makeGui, since the choice is read at start.
  setSetting("Scheme", "Night");
  makeGui();
  EXPECT_EQ(text("/Scheme/Background"), "#202020");
  ASSERT_TRUE(QFile::remove(schemeFile("Night")));
  lines.clear();
  gui->loadScheme();
  // A path that begins with ":/" is a Qt resource inside the program, so this fallback needs no
  // file in the skin folder.
  EXPECT_FALSE(lines.debugLines().filter(":/Default.scheme").isEmpty());
  EXPECT_EQ(text("/Scheme/Background"), "#131317");
  EXPECT_EQ(children().size(), 234);
}

}  // namespace SchemesTestLocal
