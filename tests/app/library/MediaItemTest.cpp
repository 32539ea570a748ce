// Browser rows: which children a row takes, what its flags and columns start as, how an edit goes
// back into the song, and taking rows out.
#include "app/library/MediaItem.h"

#include "ListingProvider.h"
#include "app/library/SongsTable.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <atomic>
#include <climits>
#include <thread>

namespace {

// Builds small trees of MediaItem rows over real Folder and Song records and checks them through
// the row's own calls. The helpers return raw rows that belong to the caller until appendChild
// takes them, so tests either append them at once or hold them in a unique_ptr. Rows share their
// record with the test, which lets a test change a folder or song behind a row and see what the
// row reports. The last test does that from a second thread.
MediaItem* folderRow(const QString& path, MediaItem* parent = nullptr, bool hasChildren = false) {
  const FolderPtr folder = FolderPtr::create(path);
  // Set before the row is built, because the fetched flag checked in FlagsAtConstruction depends
  // on what the folder says about its children.
  folder->setHasChildren(hasChildren);
  return new MediaItem(folder, SongPtr(), nullptr, parent);
}

MediaItem* songRow(const QString& location, MediaItem* parent = nullptr) {
  return new MediaItem(FolderPtr(), SongPtr::create(location), nullptr, parent);
}

// Collects the paths in row order, so comparing two results checks the order of the children as
// well as which ones are there.
QStringList childPaths(const MediaItem& item) {
  QStringList paths;
  for (int row = 0; row < item.childCount(); ++row)
    paths.append(item.child(row)->path());
  return paths;
}

TEST(MediaItem, ARowRefusesASecondChildOfTheSameFolderOrSong) {
  MediaItem parent(FolderPtr::create(QStringLiteral("/Crates/")), SongPtr(), nullptr, nullptr);
  ASSERT_TRUE(parent.appendChild(folderRow(QStringLiteral("/Crates/House"))));
  ASSERT_TRUE(parent.appendChild(songRow(QStringLiteral("/Crates/a.mp3"))));
  EXPECT_TRUE(parent.hasChildren());

  struct Case {
    const char* name;
    MediaItem* child;
    bool taken;
  };
  // All five rows are made here without a parent, before the first append. Accepted ones stay in
  // the parent, so later cases run against a longer list of children.
  const Case cases[] = {
      {"the same folder path", folderRow(QStringLiteral("/Crates/House")), false},
      {"the same song location", songRow(QStringLiteral("/Crates/a.mp3")), false},
      {"a folder in other letter case", folderRow(QStringLiteral("/Crates/house")), true},
      {"a song in other letter case", songRow(QStringLiteral("/Crates/A.mp3")), true},
      {"a song at a folder's path", songRow(QStringLiteral("/Crates/House")), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken anew for each case, since accepted rows from earlier cases have already lengthened the
    // list.
    const QStringList before = childPaths(parent);
    // A QPointer turns null when its object is destroyed, so the refusal branch can test for
    // destruction without touching a dangling pointer.
    QPointer<MediaItem> child(c.child);
    EXPECT_EQ(parent.appendChild(c.child), c.taken);
    if (c.taken) {
      EXPECT_EQ(childPaths(parent), before + QStringList{child->path()});
      EXPECT_EQ(child->parentItem(), &parent);
      EXPECT_EQ(child->row(), parent.childCount() - 1);
    } else {
      EXPECT_TRUE(child.isNull()) << "a refused row is destroyed";
      EXPECT_EQ(childPaths(parent), before);
    }
  }
}

TEST(MediaItem, RefusesByThePathsTheChildrenHaveNow) {
  // A folder renamed after its row was added, and a song moved, count by their new paths, as a
  // search of the children would find them.
  MediaItem parent(FolderPtr::create(QStringLiteral("/Crates/")), SongPtr(), nullptr, nullptr);
  ASSERT_TRUE(parent.appendChild(folderRow(QStringLiteral("/Crates/A"))));
  ASSERT_TRUE(parent.appendChild(songRow(QStringLiteral("/Crates/a.mp3"))));
  // Rows follow the order of appending: child 0 is the folder and child 1 the song. Both are
  // changed through the record, without telling the parent.
  parent.child(0)->folder()->setPath(QStringLiteral("/Crates/B"));
  parent.child(1)->song()->setLocation(QStringLiteral("/Crates/b.mp3"));
  EXPECT_FALSE(parent.appendChild(folderRow(QStringLiteral("/Crates/B"))));
  EXPECT_FALSE(parent.appendChild(songRow(QStringLiteral("/Crates/b.mp3"))));
  // The old paths are free again after the renames, so both are taken: two first rows plus these
  // two make the four counted below.
  EXPECT_TRUE(parent.appendChild(folderRow(QStringLiteral("/Crates/A"))));
  EXPECT_TRUE(parent.appendChild(songRow(QStringLiteral("/Crates/a.mp3"))));
  EXPECT_EQ(parent.childCount(), 4);
}

TEST(MediaItem, ARowWithoutProviderTakesItsParents) {
  ListingProvider crates;
  ListingProvider other;
  MediaItem root(FolderPtr::create(QStringLiteral("/Crates/")), SongPtr(), &crates, nullptr);
  // Declared after the root and the providers, so these rows are destroyed before anything they
  // point to.
  const std::unique_ptr<MediaItem> inherits(folderRow(QStringLiteral("/Crates/A"), &root));
  const MediaItem own(FolderPtr::create(QStringLiteral("/Crates/B")), SongPtr(), &other, &root);
  const std::unique_ptr<MediaItem> orphan(folderRow(QStringLiteral("/Crates/C")));
  EXPECT_EQ(inherits->provider(), &crates);
  EXPECT_EQ(own.provider(), &other);
  EXPECT_EQ(orphan->provider(), nullptr);
}

TEST(MediaItem, FlagsAtConstruction) {
  struct Case {
    const char* name;
    std::unique_ptr<MediaItem> row;
    bool fetched;
  };
  // Only the folder known to have no subfolders starts as fetched; a song row and an empty row
  // start unfetched like a folder still to be read.
  Case cases[] = {
      {"a folder without subfolders", std::unique_ptr<MediaItem>(folderRow("/Crates/A", nullptr, false)), true},
      {"a folder with subfolders", std::unique_ptr<MediaItem>(folderRow("/Crates/A", nullptr, true)), false},
      {"a song", std::unique_ptr<MediaItem>(songRow("/Crates/a.mp3")), false},
      {"neither", std::make_unique<MediaItem>(FolderPtr(), SongPtr(), nullptr, nullptr), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.row->fetched(), c.fetched);
    EXPECT_TRUE(c.row->metadataValid());
    EXPECT_FALSE(c.row->analysed());
    EXPECT_FALSE(c.row->fetching());
  }
}

TEST(MediaItem, RemovingRowsHandsThemOverOrRefusesTheRange) {
  struct Case {
    int first;
    int count;
    bool done;
    QStringList left;
  };
  const QStringList all{"/Crates/0", "/Crates/1", "/Crates/2", "/Crates/3"};
  // An empty range succeeds and changes nothing. Row 4 is one past the last of four rows, and 2
  // with INT_MAX has an end that does not fit an int, so a range check that adds the two would
  // overflow.
  const Case cases[] = {
      {2, 0, true, all},  {1, 2, true, {"/Crates/0", "/Crates/3"}},
      {0, 4, true, {}},   {-1, 1, false, all},
      {2, 5, false, all}, {0, -1, false, all},
      {4, 1, false, all}, {2, INT_MAX, false, all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "(" << c.first << ", " << c.count << ")");
    MediaItem parent(FolderPtr::create(QStringLiteral("/Crates/")), SongPtr(), nullptr, nullptr);
    for (const QString& path : all)
      parent.appendChild(folderRow(path));
    std::vector<std::unique_ptr<MediaItem>> taken;
    // Pointers are collected before the removal, while the row numbers still fit, because removed
    // rows are the caller's to delete. Testing c.done first also keeps first + count from being
    // computed for the INT_MAX case.
    for (int row = c.first; c.done && row < c.first + c.count; ++row)
      taken.emplace_back(parent.child(row));
    EXPECT_EQ(parent.removeChildren(c.first, c.count), c.done);
    EXPECT_EQ(childPaths(parent), c.left);
    // What was taken out may come in again.
    for (std::unique_ptr<MediaItem>& row : taken)
      EXPECT_TRUE(parent.appendChild(row.release()));
    // Holds for both outcomes: for (1, 2) two rows remain and two come back, while a refused range
    // leaves all four in place and nothing in taken.
    EXPECT_EQ(parent.childCount(), all.size());
  }
}

TEST(MediaItem, ASongRowShowsItsFieldsAndFileName) {
  const SongPtr song = SongPtr::create(QStringLiteral("/FileSystem//music/a.mp3"));
  // Each field gets its own name as its value, so a column wired to the wrong field shows up as a
  // wrong word.
  for (int field = 0; field < SongsTable::TextFieldCount; ++field)
    SongsTable::songSetValue(*song, field, QString::fromLatin1(SongsTable::nameOf(field)));
  const MediaItem row(FolderPtr(), song, nullptr, nullptr);
  EXPECT_EQ(row.name(), "a.mp3");
  EXPECT_EQ(row.path(), "/FileSystem//music/a.mp3");
  // An assert, since the loop below indexes a list of exactly 16 texts.
  ASSERT_EQ(row.columnCount(), 16);
  // The label shows only once edited.
  const QStringList shown{"artist",  "title",   "album",   "track", "bpm",     "key",  "genre", "length",
                          "custom1", "custom2", "custom3", "type",  "bitrate", "year", "",      "a.mp3"};
  for (int column = 0; column < 16; ++column)
    EXPECT_EQ(row.data(column).toString(), shown[column]) << column;
  EXPECT_FALSE(row.data(16).isValid());
  EXPECT_FALSE(row.data(-1).isValid());
}

TEST(MediaItem, EditsGoBackIntoTheSongExceptTheFileName) {
  const SongPtr song = SongPtr::create(QStringLiteral("/FileSystem//music/a.mp3"));
  MediaItem row(FolderPtr(), song, nullptr, nullptr);
  row.setColumnData(MediaItem::LabelColumn, QStringLiteral("Warp"));
  row.setColumnData(MediaItem::ArtistColumn, QStringLiteral("Someone"));
  row.setColumnData(MediaItem::FileNameColumn, QStringLiteral("b.mp3"));
  // Column 16 is one past the last, so the write must be dropped and not add a column.
  row.setColumnData(16, QStringLiteral("ignored"));
  EXPECT_EQ(song->label(), "Warp");
  EXPECT_EQ(song->artist(), "Someone");
  // The row shows the new file name while the song keeps its location: this edit stays in the row.
  EXPECT_EQ(row.data(MediaItem::FileNameColumn).toString(), "b.mp3");
  EXPECT_EQ(song->location(), "/FileSystem//music/a.mp3");
  EXPECT_EQ(row.columnCount(), 16);
  // Fields nobody edited must remain empty, which shows that an edit writes back its own column
  // and not the whole row.
  for (const int field : {SongsTable::Title, SongsTable::Album, SongsTable::Custom1, SongsTable::Bpm})
    EXPECT_EQ(SongsTable::songGetValue(*song, field), "") << field;
}

TEST(MediaItem, AFolderRowShowsItsNameAndIcon) {
  const FolderPtr folder = FolderPtr::create(QStringLiteral("/FileSystem//music/House"));
  MediaItem row(folder, SongPtr(), nullptr, nullptr);
  EXPECT_EQ(row.columnCount(), 1);
  EXPECT_EQ(row.data(0).toString(), "House");
  EXPECT_TRUE(row.icon().isNull());
  // The icon follows the folder's kind at once, without rebuilding the columns; the name further
  // down needs updateColumns.
  folder->setKind(Folder::FileSystemFolder);
  EXPECT_FALSE(row.icon().isNull());
  folder->setKind(Folder::Drive);
  EXPECT_FALSE(row.icon().isNull());
  EXPECT_TRUE(
      MediaItem(FolderPtr(), SongPtr::create(QStringLiteral("/Music/a.mp3")), nullptr, nullptr).icon().isNull());
  // A rename shows after the columns are built again, and the row keeps one column.
  folder->setName(QStringLiteral("Files"));
  row.updateColumns();
  EXPECT_EQ(row.columnCount(), 1);
  EXPECT_EQ(row.data(0).toString(), "Files");
}

TEST(MediaItem, HasChildrenMayBeSetByAPoolThreadWhileTheGuiReads) {
  const FolderPtr folder = FolderPtr::create(QStringLiteral("/FileSystem//music"));
  const MediaItem row(folder, SongPtr(), nullptr, nullptr);
  std::atomic<bool> running{false};
  std::atomic<bool> stop{false};
  // Plays the subfolder search's pool thread, which sets the flag of a folder the GUI shows. A
  // std::thread, whose join the thread sanitizer sees (it cannot see into Qt's pool).
  std::thread search([&] {
    // Lets the reading loop wait until this thread has started, so the reads do not all finish
    // before the first write.
    running = true;
    for (int i = 0; !stop.load(); ++i)
      folder->setHasChildren(i % 2 == 0);
    // The loop may stop after either value, so a fixed last write gives the final check one
    // possible answer.
    folder->setHasChildren(true);
  });
  while (!running.load()) {
  }
  // The GUI's reads meanwhile; the thread sanitizer checks them.
  for (int i = 0; i < 100000; ++i)
    (void)row.hasChildren();
  stop = true;
  // Joining orders the thread's last write before the read below; without it that read could still
  // see false.
  search.join();
  EXPECT_TRUE(row.hasChildren());
}

}  // namespace
