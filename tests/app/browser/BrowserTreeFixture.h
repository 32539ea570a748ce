#pragma once
// The location tree's model over the nine real roots, in the browser's order, on the panel's side
// of a linked state map with the engine's real browser node on the other side. Crates, playlists
// and the database live in a real "Velk.db"; the file-system root reads its drives from a mount
// table the test writes, whose removable drives are folders of a temporary tree. The song list
// beside the tree and the job thread that adds folders are the real ones. The tree is shown in a
// tree view in a real window.

#include "app/browser/VelkAudioDataTableModel.h"
#include "app/browser/VelkBrowserModel.h"
#include "app/library/CrateProvider.h"
#include "app/library/CrateStateWatch.h"
#include "app/library/DBDataProvider.h"
#include "app/library/DataSpider.h"
#include "app/library/DatabaseController.h"
#include "app/library/EngineBrowser.h"
#include "app/library/FSDataProvider.h"
#include "app/library/FSStateWatch.h"
#include "app/library/MediaItem.h"
#include "app/library/MusicStateWatch.h"
#include "app/library/PlayListProvider.h"
#include "app/library/SnapshotsDataProvider.h"
#include "app/library/SongDatabaseFixture.h"
#include "app/library/UserFolderProviders.h"
#include "app/library/iPodDataProvider.h"
#include "app/library/iPodStateWatch.h"
#include "app/library/iTunesDataProvider.h"
#include "app/library/iTunesStateWatch.h"
#include "common/state/translators/IntegerTranslator.h"
#include "support/MountInfoLines.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeView>
#include <memory>

class BrowserTreeTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(database.openAt(dir.path()));
    mediaDir = dir.path() + QStringLiteral("/media");
    ASSERT_TRUE(QDir().mkpath(mediaDir));
    mountTable = dir.filePath(QStringLiteral("mountinfo"));
    mount({QStringLiteral("C"), QStringLiteral("D")});

    table = std::make_unique<VelkAudioDataTableModel>(patterns, link.a.map.get());
    spider = std::make_unique<DataSpider>(link.a.map.get(), patterns, &database);
    spider->start();
    fsWatch = QSharedPointer<FSStateWatch>::create();
    itunesWatch = QSharedPointer<iTunesStateWatch>::create();
    crateWatch = QSharedPointer<CrateStateWatch>::create();
    ipodWatch = QSharedPointer<iPodStateWatch>::create();
    musicWatch = QSharedPointer<MusicStateWatch>::create();
    desktopWatch = QSharedPointer<MusicStateWatch>::create();
    iPodDataProvider::Sources sources = iPodDataProvider::Sources::ofProcess();
    sources.mountInfoPath = mountTable;
    sources.removablePrefixes = QStringList{mediaDir + '/'};

    snapshots = std::make_unique<SnapshotsDataProvider>();
    db = std::make_unique<DBDataProvider>(&database);
    files = std::make_unique<FSDataProvider>(patterns, fsWatch, &database);
    files->setMountTable(mountTable, QStringList{mediaDir + '/'});
    music = std::make_unique<MusicDataProvider>(patterns, musicWatch, &database);
    desktop = std::make_unique<DesktopDataProvider>(patterns, desktopWatch, &database);
    itunes = std::make_unique<iTunesDataProvider>(itunesWatch, &database);
    crates = std::make_unique<CrateProvider>(crateWatch, &database);
    playlists = std::make_unique<PlayListProvider>(link.a.map.get(), &database);
    ipods = std::make_unique<iPodDataProvider>(ipodWatch, &database, nullptr, sources);
    link.pump();

    model = std::make_unique<VelkBrowserModel>(
        link.a.map.get(),
        QList<IDataProvider*>{snapshots.get(), db.get(), files.get(), music.get(), desktop.get(), itunes.get(),
                              crates.get(), playlists.get(), ipods.get()},
        table.get(), spider.get(), patterns);
    view.setModel(model.get());
    view.resize(400, 600);
    view.show();
  }
  void TearDown() override {
    view.setModel(nullptr);
    model.reset();
    // The workers' busy guards and the drops' clones are let go through the event loop.
    TestSupport::waitUntil([this] {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      return idleBusy();
    });
  }

  /// The mount table: the system's root and the drives of the temporary tree with those names.
  void mount(const QStringList& drives) {
    QFile file(mountTable);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(TestSupport::mountLine(QStringLiteral("/"), "ext4"));
    for (const QString& drive : drives) {
      ASSERT_TRUE(QDir().mkpath(drivePath(drive)));
      file.write(TestSupport::mountLine(drivePath(drive)));
    }
  }
  QString drivePath(const QString& name) const { return mediaDir + '/' + name; }
  /// The browser path of a drive's row.
  QString driveRow(const QString& name) const { return QStringLiteral("/FileSystem/") + drivePath(name) + '/'; }
  /// A folder below the temporary tree, made on disk; its browser path.
  QString mkdir(const QString& relative) {
    const QString path = mediaDir + '/' + relative;
    EXPECT_TRUE(QDir().mkpath(path));
    return QStringLiteral("/FileSystem/") + path;
  }

  static QString normalised(QString path) {
    normaliseBrowserPath(path);
    return path;
  }
  static MediaItem* item(const QModelIndex& index) { return VelkBrowserModel::itemOf(index); }
  /// Reads the row's subfolders as an expansion of the view does (unless the view did already), and
  /// waits until they are there.
  void fetch(const QModelIndex& index) {
    ASSERT_TRUE(index.isValid());
    // A probe may report the row again to have subfolders meanwhile: the view reads it again then.
    ASSERT_TRUE(TestSupport::waitUntil([&] {
      if (model->canFetchMore(index) && !item(index)->fetching())
        model->fetchMore(index);
      return item(index)->fetched() && !item(index)->fetching();
    })) << item(index)->path().toStdString();
  }
  /// Reads the subfolders of a file-system folder that has some, as the user expands it once the
  /// tree shows its arrow: the row is made before the probe of its folder has found subfolders,
  /// and counts as read until the probe's report comes.
  void expand(const QModelIndex& index) {
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model->canFetchMore(index) || item(index)->childCount() > 0; }))
        << item(index)->path().toStdString();
    fetch(index);
  }
  /// The row of a path, reading the rows above it as needed.
  QModelIndex open(const QString& path) {
    const QString target = normalised(path);
    QModelIndex index = model->rootIndex(browserRootPrefix(path));
    if (browserRootPrefix(path) == path)
      return index;
    bool rereadTried = false;
    while (index.isValid() && normalised(item(index)->path()) != target) {
      fetch(index);
      // The child with the longest path that leads to the target: a drive beside "/".
      QModelIndex next;
      int longest = 0;
      for (int row = 0; row < model->rowCount(index); ++row) {
        const QString child = normalised(item(model->index(row, 0, index))->path());
        if (target.startsWith(child) && child.size() > longest) {
          next = model->index(row, 0, index);
          longest = child.size();
        }
      }
      // Rows stored after the row was read (a new crate) come with a second reading.
      if (!next.isValid() && model->rowCount(index) >= 0 && !rereadTried) {
        rereadTried = true;
        model->clearChildren(index);
        continue;
      }
      rereadTried = false;
      index = next;
    }
    return index;
  }
  QStringList childPaths(const QModelIndex& index) const {
    QStringList paths;
    for (int row = 0; row < model->rowCount(index); ++row)
      paths << item(model->index(row, 0, index))->path();
    return paths;
  }
  /// A crate at path, stored under its parent crate (or the crates root).
  FolderPtr crate(const QString& path) {
    const QString parent = path.left(path.lastIndexOf('/'));
    crates->cd(parent == QStringLiteral("/Crates") ? crates->rootFolder() : crates->findFolder(parent));
    const FolderPtr folder = crates->addFolder(path);
    EXPECT_TRUE(folder) << path.toStdString();
    return folder;
  }
  /// One column of a query on "Velk.db".
  QStringList column(const QString& statement, const QVariantList& values = {}) {
    ProbeEngine probe(database);
    return probe.column(statement, values);
  }
  /// The engine's busy counter is back at 0.
  bool idleBusy() {
    link.pump();
    return link.b->getProperty("/Engine/Browser/Busy")->translatorAs<IntegerTranslator>()->value() == 0;
  }

  const QStringList patterns{QStringLiteral("*.mp3"), QStringLiteral("*.wav")};
  EngineBrowser engine;
  LinkedMaps& link = engine.link;
  QTemporaryDir dir;
  QString mediaDir;
  QString mountTable;
  DatabaseController database;
  std::unique_ptr<VelkAudioDataTableModel> table;
  std::unique_ptr<DataSpider> spider;
  QSharedPointer<FSStateWatch> fsWatch;
  QSharedPointer<iTunesStateWatch> itunesWatch;
  QSharedPointer<CrateStateWatch> crateWatch;
  QSharedPointer<iPodStateWatch> ipodWatch;
  QSharedPointer<MusicStateWatch> musicWatch;
  QSharedPointer<MusicStateWatch> desktopWatch;
  std::unique_ptr<SnapshotsDataProvider> snapshots;
  std::unique_ptr<DBDataProvider> db;
  std::unique_ptr<FSDataProvider> files;
  std::unique_ptr<MusicDataProvider> music;
  std::unique_ptr<DesktopDataProvider> desktop;
  std::unique_ptr<iTunesDataProvider> itunes;
  std::unique_ptr<CrateProvider> crates;
  std::unique_ptr<PlayListProvider> playlists;
  std::unique_ptr<iPodDataProvider> ipods;
  std::unique_ptr<VelkBrowserModel> model;
  QTreeView view;
};
