/*
 * Exercises the line-based text format, in which each line holds a key path and a text value.
 * loadTextStateFile turns lines into string properties and can collect the keys whose values match
 * a pattern, ConstantsReader interprets such texts as numbers or switches, and writeTextStateFile
 * writes a node's listed keys back. The tests share a temporary folder, a map and a loopback pipe
 * whose recorded frames show whether a change was sent. The writer tests also load the output into
 * a second map to prove the round trip.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "StateFilesTestSupport.h"
#include "common/state/files/ConstantsReader.h"
#include "common/state/files/TextStateFile.h"
#include "common/state/translators/StringListTranslator.h"
#include "fakes/LoopbackPipe.h"

namespace {

// Returns the entries in stored order, which the tests compare with the order of the lines in the
// file.
QStringList entriesOf(Property* list) {
  QStringList entries;
  for (int i = 0; i < StringListTranslator::entryCount(list->state()); ++i)
    entries.append(QString::fromUtf8(StringListTranslator::entryBytes(list->state(), i)));
  return entries;
}

class TextStateFiles : public ::testing::Test {
protected:
  // The path is the same on each call, so a second call in one test replaces the first file.
  QString constantsFile(const QByteArray& lines) {
    const QString path = QDir(folder.path()).filePath("Constants.txt");
    writeAll(path, lines);
    return path;
  }
  QTemporaryDir folder;
  LoopbackPipe pipe;
  // The map is given the address of the pipe, so the pipe has to be declared first; it is then
  // also destroyed after the map.
  MapWithFactory map{&pipe};
};

TEST_F(TextStateFiles, LinesBecomeTextProperties) {
  // Gives the property an integer state beforehand. Loading has to replace it with the text "12.5"
  // rather than keep the old type.
  map->getProperty("/Constants/Number")->setStateRaw(IntegerTranslator::createInitialState(3));
  // A "#" marks a comment only in the first column; after a blank it is an ordinary part of the
  // key, as in "#Hash". The key ends at the first blank or tab, and the value loses its
  // surrounding whitespace, including the carriage return, but keeps what lies inside. A key on
  // its own gets an empty text, and of two lines with the same key the later one wins.
  const QString file = constantsFile(
      "# Velk constants\n"
      "#/Constants/Commented 1\n"
      " #Hash  with a leading blank\n"
      "/Constants/NumFX 6\n"
      "\n"
      "   \t \n"
      "/Constants/Alone\n"
      "/Constants/Spaced     two words \n"
      "\t/Constants/Tabbed\tvalue\twith tabs\r\n"
      "/Constants/Dup first\n"
      "/Constants/Number 12.5\n"
      "/Constants/Dup second\n"
      "/Constants/Name Überlänge\n");
  ASSERT_TRUE(loadTextStateFile(file, map.map.get(), ""));

  const struct {
    const char* path;
    const char* value;
  } expected[] = {
      {"#Hash", "with a leading blank"},
      {"/Constants/NumFX", "6"},
      {"/Constants/Alone", ""},
      {"/Constants/Spaced", "two words"},
      {"/Constants/Tabbed", "value\twith tabs"},
      {"/Constants/Dup", "second"},
      {"/Constants/Number", "12.5"},
      {"/Constants/Name", "Überlänge"},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.path);
    // Has to come before getProperty, which creates a missing property and would hide that the
    // line was never loaded.
    ASSERT_TRUE(map->hasProperty(e.path));
    EXPECT_EQ(map->getProperty(e.path)->state().type(), StateType::String);
    EXPECT_EQ(textOf(map->getProperty(e.path)), QString::fromUtf8(e.value));
  }
  EXPECT_FALSE(map->hasProperty("#/Constants/Commented"));
  // The total shows that nothing else was created: blank lines leave no property, and the repeated
  // key counts once.
  EXPECT_EQ(map->paths().size(), std::size(expected));
}

TEST_F(TextStateFiles, APrefixIsPutBeforeEveryKey) {
  // The prefix is joined directly to the key, so it needs its own trailing slash: "/Constants/"
  // and "NumFX" give /Constants/NumFX.
  ASSERT_TRUE(loadTextStateFile(constantsFile("NumFX 6\nUseRMSMeters true\n"), map.map.get(), "/Constants/"));
  EXPECT_EQ(textOf(map->getProperty("/Constants/NumFX")), "6");
  EXPECT_EQ(textOf(map->getProperty("/Constants/UseRMSMeters")), "true");
}

TEST_F(TextStateFiles, AMissingFileChangesNothing) {
  EXPECT_FALSE(loadTextStateFile(QDir(folder.path()).filePath("missing.txt"), map.map.get(), ""));
  EXPECT_TRUE(map->paths().empty());
}

TEST_F(TextStateFiles, SettingTheSameTextAgainSendsNothing) {
  setStringState(map.map.get(), "/Constants/NumFX", "6");
  // Setting the text for the first time may send frames as well, so only the count from here on
  // matters. An equal text must leave it unchanged, and a different one must raise it.
  const int frames = pipe.frames.size();
  setStringState(map.map.get(), "/Constants/NumFX", "6");
  EXPECT_EQ(pipe.frames.size(), frames);
  setStringState(map.map.get(), "/Constants/NumFX", "7");
  EXPECT_GT(pipe.frames.size(), frames);
}

TEST_F(TextStateFiles, ConstantsAreReadAsNumbers) {
  ASSERT_TRUE(loadTextStateFile(constantsFile("# numbers\n\n/Constants/NumFX 2\n/Constants/NumFX 6\n"
                                              "/Constants/WheelRampUpTime 12.5\n"),
                                map.map.get(), ""));
  ConstantsReader reader(map.map.get(), "/Constants/");
  // The fallback 4 differs from both values in the file, so the result 6 shows that the text was
  // read and that the second NumFX line replaced the first.
  EXPECT_EQ(reader.readInt("NumFX", 4), 6);
  EXPECT_FLOAT_EQ(reader.readFloat("WheelRampUpTime", 60.0f), 12.5f);

  // Numbers are read as the string translator reads them: a C-style "f" suffix is ignored.
  const struct {
    const char* text;
    int asInt;
    float asFloat;
    bool asBool;
  } cases[] = {
      {"6", 6, 6.0f, true},         {"6.9", 6, 6.9f, true},     {"-6.9", -6, -6.9f, false}, {"abc", 4, 60.0f, false},
      {"", 4, 60.0f, false},        {"1e20", 4, 1e20f, true},   {"nan", 4, 60.0f, false},   {"inf", 4, 60.0f, false},
      {"0.5f", 0, 0.5f, false},     {"0.25F", 0, 0.25f, false}, {"1.0f", 1, 1.0f, true},    {"true", 4, 60.0f, true},
      {"True yes", 4, 60.0f, true}, {"false", 4, 60.0f, false}, {"0", 0, 0.0f, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    setStringState(map.map.get(), "/Constants/Value", c.text);
    EXPECT_EQ(reader.readInt("Value", 4), c.asInt);
    EXPECT_FLOAT_EQ(reader.readFloat("Value", 60.0f), c.asFloat);
    EXPECT_EQ(reader.readBool("Value", true), c.asBool);
  }

  // The property holds the integer 9, yet the reader returns its fallback, because it reads text
  // states only and does not convert others.
  map->getProperty("/Constants/Integer")->setStateRaw(IntegerTranslator::createInitialState(9));
  EXPECT_EQ(reader.readInt("Integer", 4), 4);  // not a text
  EXPECT_FLOAT_EQ(reader.readFloat("Integer", 60.0f), 60.0f);
  EXPECT_EQ(reader.readInt("Absent", 4), 4);
  EXPECT_FLOAT_EQ(reader.readFloat("AbsentToo", 60.0f), 60.0f);
  // An absent property is the case in which readBool does use its fallback; an existing but empty
  // text gave false above.
  EXPECT_TRUE(reader.readBool("AbsentSwitch", true));
  // Reading an absent constant leaves an empty property behind, as every reader of the tree does.
  ASSERT_TRUE(map->hasProperty("/Constants/Absent"));
  EXPECT_TRUE(map->getProperty("/Constants/Absent")->state().isNone());
}

TEST_F(TextStateFiles, KeysWhoseWholeValueMatchesAreCollectedInFileOrder) {
  const QString file = constantsFile(
      "# colors\n"
      "  # word\n"
      "/Scheme/Font/Artist   Helvetica LT Condensed,10,-1,5,50,0,0,0,0,0  \n"
      "/Scheme/Alone\n"
      "/Scheme/Seven #1234567\n"
      "/Scheme/Five #12345\n"
      "/Scheme/Named red\n"
      "/Scheme/Eight #D0712366\n"
      "/Scheme/Six #131317\n"
      "/Scheme/Nine #123456789\n"
      "/Scheme/Trailing #131317x\n");
  Property* colours = map->getProperty("/GUI/SchemeColorList");
  ASSERT_TRUE(loadTextStateFile(file, map.map.get(), "", colours, "#[0-9a-fA-F]{6,8}"));
  EXPECT_EQ(colours->state().type(), StateType::StringList);
  // The pattern has to cover the whole value, otherwise the first digits of Nine and Trailing
  // would match too. The order is that of the lines, so Eight comes before Six.
  EXPECT_EQ(entriesOf(colours), QStringList({"/Scheme/Seven", "/Scheme/Eight", "/Scheme/Six"}));

  const struct {
    const char* path;
    const char* value;
  } expected[] = {
      {"#", "word"},
      {"/Scheme/Font/Artist", "Helvetica LT Condensed,10,-1,5,50,0,0,0,0,0"},
      {"/Scheme/Alone", ""},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.path);
    EXPECT_EQ(textOf(map->getProperty(e.path)), e.value);
  }

  Property* keys = map->getProperty("/Temp/Keys");
  ASSERT_TRUE(loadTextStateFile(file, map.map.get(), "", keys, ".*"));
  // ".*" also matches an empty value, so Alone is included. The ten entries are all the lines
  // except the comment in the first column, and the first is the key "#" from the indented line.
  EXPECT_EQ(entriesOf(keys).size(), 10);
  EXPECT_EQ(entriesOf(keys).first(), "#");
}

class TextStateFileWriter : public TextStateFiles {
protected:
  /// /Scheme/ listing its keys as full paths, as a loaded scheme does.
  void fillScheme(const QStringList& keys) {
    // Builds the value from the last path component, so /Scheme/Clock/DeckA/Background holds
    // "value of Background" and a value written beside the wrong key shows up.
    for (const QString& key : keys)
      setStringState(map.map.get(), key, "value of " + key.section('/', -1));
    map->getProperty("/Scheme/children")->setStateRaw(ChildListTranslator::createInitialStateFromList(keys));
  }
  QString target() const { return QDir(folder.path()).filePath("Out.scheme"); }
  QByteArray targetBytes() const {
    QFile file(target());
    // The marker keeps a file that cannot be opened apart from one that exists but is empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }
};

TEST_F(TextStateFileWriter, WritesTheListedKeysInOrderAndReadsBackTheSame) {
  // The keys are deliberately not in alphabetical order, so output that was sorted, or grouped by
  // node, would fail the comparison below.
  const QStringList keys = {"/Scheme/Z", "/Scheme/Clock/DeckA/Background", "/Scheme/A", "/Scheme/Fonts/Artist_win"};
  fillScheme(keys);
  // A value with blanks and commas. It survives the round trip because the writer puts a tab after
  // the key and the loader splits only at the first whitespace.
  setStringState(map.map.get(), "/Scheme/Fonts/Artist_win", "Three Word Family,10,-1,5,50,0,0,0,0,0");
  ASSERT_TRUE(writeTextStateFile(target(), map.map.get(), "/Scheme/"));
  EXPECT_EQ(targetBytes(),
            "/Scheme/Z\tvalue of Z\n"
            "/Scheme/Clock/DeckA/Background\tvalue of Background\n"
            "/Scheme/A\tvalue of A\n"
            "/Scheme/Fonts/Artist_win\tThree Word Family,10,-1,5,50,0,0,0,0,0\n");

  // An empty second map ensures that the values compared at the end can only have come from the
  // file.
  LoopbackPipe otherPipe;
  MapWithFactory other{&otherPipe};
  Property* collected = other->getProperty("/Temp/Keys");
  ASSERT_TRUE(loadTextStateFile(target(), other.map.get(), "", collected, ".*"));
  EXPECT_EQ(entriesOf(collected), keys);
  for (const QString& key : keys)
    EXPECT_EQ(textOf(other->getProperty(key.toStdString())), textOf(map->getProperty(key.toStdString())));
}

TEST_F(TextStateFileWriter, EditsAreWrittenEachTime) {
  fillScheme({"/Scheme/Background"});
  // The second pass writes over an existing file, so the output must contain the new colour alone,
  // with nothing left from the first pass.
  for (const char* colour : {"#111111", "#222222"}) {
    setStringState(map.map.get(), "/Scheme/Background", colour);
    ASSERT_TRUE(writeTextStateFile(target(), map.map.get(), "/Scheme/"));
    EXPECT_EQ(targetBytes(), QByteArray("/Scheme/Background\t") + colour + "\n");
  }
}

TEST_F(TextStateFileWriter, AFailedWriteKeepsTheOldFile) {
  fillScheme({"/Scheme/Background"});
  ASSERT_TRUE(writeTextStateFile(target(), map.map.get(), "/Scheme/"));
  const QByteArray old = targetBytes();

  // A node whose children property is not a child list, and a list that names its own node.
  setStringState(map.map.get(), "/Scheme/Broken/children", "not a list");
  map->getProperty("/Scheme/children")
      ->setStateRaw(ChildListTranslator::createInitialStateFromList({"/Scheme/Background", "/Scheme/Broken"}));
  // Background is listed ahead of Broken, so the failure comes after a valid key. The old file
  // must survive even though part of the new content could already have been produced.
  EXPECT_FALSE(writeTextStateFile(target(), map.map.get(), "/Scheme/"));
  EXPECT_EQ(targetBytes(), old);

  // The list of /Scheme/ names /Scheme itself. Following that entry would lead back to the same
  // list without end, so the write has to return false.
  map->getProperty("/Scheme/children")->setStateRaw(ChildListTranslator::createInitialStateFromList({"/Scheme"}));
  EXPECT_FALSE(writeTextStateFile(target(), map.map.get(), "/Scheme/"));
  EXPECT_EQ(targetBytes(), old);

  // A directory holding the file's name cannot be replaced.
  const QString blocked = QDir(folder.path()).filePath("Blocked.scheme");
  ASSERT_TRUE(QDir().mkpath(blocked));
  EXPECT_FALSE(writeTextStateFile(blocked, map.map.get(), "/Scheme/"));
  EXPECT_TRUE(QFileInfo(blocked).isDir());
  EXPECT_FALSE(writeTextStateFile(QDir(folder.path()).filePath("absent/Out.scheme"), map.map.get(), "/Scheme/"));
}

}  // namespace
