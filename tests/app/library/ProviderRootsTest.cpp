// The registry of the browser's roots: prefixes by type, roots of paths, and cutting a root off.
#include "app/library/ProviderRoots.h"

#include "fakes/WarningCapture.h"

#include <gtest/gtest.h>

namespace {

// Four free functions are checked without a provider or a database: one gives the prefix for a
// type number, one tests a text for being a root, one finds the root of a path and one cuts a root
// off in place. Matching is case-sensitive and includes the trailing slash. The two lookups fail
// differently, with the text <invalid> for a type and a null string for a path, and both log a
// warning.
TEST(ProviderRoots, EachTypeHasItsPrefix) {
  const QStringList prefixes{"/Crates/",    "/PlayLists/", "/Database/", "/FileSystem/", "/Music/",
                             "/Snapshots/", "/iTunes/",    "/iPod/",     "/Desktop/"};
  WarningCapture log;
  for (int type = 0; type < prefixes.size(); ++type)
    EXPECT_EQ(providerRootPath(type), prefixes[type]) << type;
  EXPECT_EQ(log.warnings(), QStringList());
  // The nine types run from 0 to 8, so 9 and -1 are the nearest numbers outside on either side.
  for (const int type : {9, -1}) {
    log.clear();
    EXPECT_EQ(providerRootPath(type), "<invalid>");
    EXPECT_EQ(log.warnings(), QStringList{"Invalid data provider type " + QString::number(type)});
  }
}

// The whole text must match: "/Music//" and "/Music/x" begin with a root but are none themselves.
TEST(ProviderRoots, OnlyTheNinePrefixesAsWrittenAreRoots) {
  struct Case {
    QString text;
    bool root;
  };
  const Case cases[] = {
      {"/Snapshots/", true}, {"/Database/", true}, {"/FileSystem/", true}, {"/Music/", true},   {"/Desktop/", true},
      {"/iTunes/", true},    {"/Crates/", true},   {"/PlayLists/", true},  {"/iPod/", true},    {"/Music", false},
      {"/music/", false},    {"", false},          {"Music/", false},      {"/Music//", false}, {"/Music/x", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(isProviderRoot(c.text), c.root) << c.text.toStdString();
}

TEST(ProviderRoots, APathBelongsToTheRootItBeginsWith) {
  struct Case {
    QString path;
    QString root;  // null: no root, logged
  };
  const Case cases[] = {
      {"/Crates/House", "/Crates/"},
      {"/FileSystem//music/House", "/FileSystem/"},
      {"/iPod/", "/iPod/"},
      {"/filesystem//x", QString()},
      {"/filesystem/C:/", QString()},
      {"/Music", QString()},
      {"", QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    WarningCapture log;
    const QString root = providerRootFromPath(c.path);
    EXPECT_EQ(root, c.root);
    // QString's == takes a null and an empty string as equal, so nullness is compared separately.
    EXPECT_EQ(root.isNull(), c.root.isNull());
    EXPECT_EQ(log.warnings(), c.root.isNull() ? QStringList{"Invalid provider path: " + c.path} : QStringList());
  }
}

TEST(ProviderRoots, CuttingARootOffOnlyWhereThePathBeginsWithIt) {
  struct Case {
    QString path;
    QString prefix;
    QString result;
  };
  // Only the prefix goes: "/FileSystem//music/House" keeps its second slash and becomes the
  // absolute path "/music/House". A path under another root, or in other case, stays as it is.
  const Case cases[] = {
      {"/FileSystem/C:/Music", "/FileSystem/", "C:/Music"},
      {"/FileSystem//music/House", "/FileSystem/", "/music/House"},
      {"/Music/x", "/FileSystem/", "/Music/x"},
      {"/filesystem//x", "/FileSystem/", "/filesystem//x"},
      {"/FileSystem/", "/FileSystem/", ""},
  };
  for (const Case& c : cases) {
    QString path = c.path;
    removeProviderRoot(path, c.prefix);
    EXPECT_EQ(path, c.result) << c.path.toStdString();
  }
}

}  // namespace
