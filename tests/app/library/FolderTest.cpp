// Folders: how a browser path gives name and relative path, and that the path stays as written
// through the records and the registry.
#include "app/library/Folder.h"

#include "app/library/MediaItem.h"
#include "app/library/ProviderRoots.h"

#include <gtest/gtest.h>

namespace {

TEST(Folder, NamesAndRelativePathsComeFromThePath) {
  struct Case {
    QString path;
    QString name;
    QString relativePath;
  };
  const Case cases[] = {
      {"/FileSystem//music/House", "House", "/music/House"},
      {"/FileSystem/C:/Music", "Music", "C:/Music"},
      {"/Crates/House/Deep", "Deep", "House/Deep"},
      {"abc", "abc", "abc"},
      {"/FileSystem/", "FileSystem", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    const Folder folder(c.path);
    EXPECT_EQ(folder.path(), c.path);
    EXPECT_EQ(folder.name(), c.name);
    EXPECT_EQ(folder.relativePath(), c.relativePath);
    EXPECT_EQ(folder.kind(), Folder::Other);
    EXPECT_FALSE(folder.hasChildren());
    EXPECT_EQ(folder.id(), 0);
    EXPECT_EQ(folder.parentId(), 0);
  }
}

TEST(Folder, APathStaysByteForByteThroughRecordsAndRegistry) {
  struct Case {
    QString path;
    QString root;
    QString relative;
  };
  // Double slashes, dots and trailing slashes are the provider's business: nothing cleans them.
  const Case cases[] = {
      {"/FileSystem//music/House", "/FileSystem/", "/music/House"},
      {"/FileSystem//music/../House/./x/", "/FileSystem/", "/music/../House/./x/"},
      {"/Crates/a//b", "/Crates/", "a//b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    const FolderPtr folder = FolderPtr::create(c.path);
    const MediaItem row(folder, SongPtr(), nullptr, nullptr);
    EXPECT_EQ(folder->path(), c.path);
    EXPECT_EQ(row.path(), c.path);
    EXPECT_EQ(providerRootFromPath(row.path()), c.root);
    QString relative = row.path();
    removeProviderRoot(relative, c.root);
    EXPECT_EQ(relative, c.relative);
    EXPECT_EQ(folder->relativePath(), c.relative);
  }
}

}  // namespace
