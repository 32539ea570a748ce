// The browser's root prefixes.
#include "app/library/ProviderRoots.h"

#include <gtest/gtest.h>

namespace {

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

}  // namespace
