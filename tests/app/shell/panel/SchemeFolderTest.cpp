/*
 * Turns a skin path into a list of scheme names, and typed text into a scheme's name and file
 * path, both against a temporary skin folder. The folder object is built before Schemes exists and
 * lists it later, so a listing has to look at the disk when asked.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/shell/panel/SchemeFolder.h"

namespace {

TEST(SchemeFolder, ListsTheSchemeFilesByName) {
  QTemporaryDir skin;
  Velk::SchemeFolder folder(skin.path());
  EXPECT_EQ(folder.path(), QDir(skin.path()).absolutePath() + "/Schemes");
  EXPECT_TRUE(folder.names().isEmpty());  // no folder

  // A directory that carries the ending must not be listed as a scheme.
  ASSERT_TRUE(QDir(skin.path()).mkpath("Schemes/Folder.scheme"));
  for (const char* file : {"Default.scheme", "Night.SCHEME", "notes.txt", "Odd.scheme.scheme", "Two,Names.scheme"}) {
    QFile out(folder.path() + '/' + file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  }
  QStringList names = folder.names();
  names.sort();
  // The ending matches in either case, and Odd.scheme.scheme is listed as Odd.
  EXPECT_EQ(names, QStringList({"Default", "Night", "Odd"})) << "a comma would split the skin's list";
}

TEST(SchemeFolder, NamesBecomeFilesInsideTheFolderOnly) {
  QTemporaryDir skin;
  Velk::SchemeFolder folder(skin.path());
  const QString inside = folder.path() + '/';
  const struct {
    const char* text;
    const char* name;  // empty: refused
  } cases[] = {
      {"x", "x"},
      {"x.scheme", "x"},
      {"My Scheme 2", "My Scheme 2"},
      {"", ""},
      {"Default", ""},
      {"Default.scheme", ""},
      {"../x", ""},
      {"..", ""},
      {".", ""},
      {"a/b", ""},
      {"a\\b", ""},
      {"/etc/x", ""},
      {"line\nbreak", ""},
      {"tab\there", ""},
      {"a,b", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Velk::SchemeFolder::Target target = folder.targetOf(QString::fromUtf8(c.text));
    EXPECT_EQ(target.name, c.name);
    EXPECT_EQ(target.file, *c.name ? inside + c.name + ".scheme" : QString());
  }
  // fileOf accepts Default, which targetOf refuses as a name to write to.
  EXPECT_EQ(folder.fileOf("Default"), inside + "Default.scheme");
  EXPECT_TRUE(folder.fileOf("../Default").isEmpty());
}

}  // namespace
