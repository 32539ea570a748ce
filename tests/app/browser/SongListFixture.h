#pragma once
// A song list model on the panel's side of a linked state map, with the engine's real browser node
// on the other side, over a real "Velk.db". The model is shown in a tree view in a real window and
// watched by QAbstractItemModelTester throughout. Folders are made in the database with songs whose
// fields are set, or as files of the file-system root.

#include "app/browser/SortJob.h"
#include "app/browser/VelkAudioDataTableModel.h"
#include "app/library/DBDataProvider.h"
#include "app/library/DatabaseController.h"
#include "common/state/StateTestSupport.h"
#include "common/state/translators/IntegerTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "engine/nodes/BrowserControl.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTreeView>
#include <functional>
#include <memory>

class SongListTest : public ::testing::Test {
protected:
  void SetUp() override {
    root = new VelkNode(nullptr, "Engine", link.b.map.get(), nullptr);
    browser = new BrowserControl(root.get(), link.b.map.get());
    root->addChildWithValue(browser.get(), "Node");
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(database.openAt(dir.path()));
    model = std::make_unique<VelkAudioDataTableModel>(QStringList{"*.mp3"}, link.a.map.get());
    link.pump();
    QStringList headers;
    for (const char* header : {"ARTIST", "SONG", "ALBUM", "TRACK #", "BPM", "KEY", "GENRE", "LENGTH", "COMMENT",
                               "COMMENT 1", "COMMENT 2", "TYPE", "BITRATE", "YEAR", "LABEL", "FILENAME"})
      headers << header;
    model->setColumnNames(headers);
    for (int column = 0; column < 16; ++column)
      model->checkColumnForSearching(column, true);
    tester =
        std::make_unique<QAbstractItemModelTester>(model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    view.setUniformRowHeights(true);
    view.setModel(model.get());
    view.resize(800, 600);
    view.show();
    QObject::connect(model.get(), &QAbstractItemModel::rowsInserted, [this](const QModelIndex&, int first, int last) {
      events << QStringLiteral("insert %1..%2").arg(first).arg(last);
    });
    QObject::connect(model.get(), &QAbstractItemModel::rowsRemoved, [this](const QModelIndex&, int first, int last) {
      events << QStringLiteral("remove %1..%2").arg(first).arg(last);
    });
    QObject::connect(model.get(), &QAbstractItemModel::modelReset, [this] { events << QStringLiteral("reset"); });
    // The reader reports the end of a folder as a batch without songs (from its own thread).
    QObject::connect(model.get(), &VelkAudioDataTableModel::songsArrived, &view,
                     [this](FolderPtr, QVector<SongPtr> songs, int, int) { folderEnds += songs.isEmpty(); });
  }
  void TearDown() override {
    view.setModel(nullptr);
    tester.reset();
    model.reset();
    browser = nullptr;
    root = nullptr;
  }

  /// A database folder at path with count songs; song i is titled "Title i" by "Artist i" and
  /// labelled "Label i" (the songs' other fields from fill).
  FolderPtr databaseFolder(
      const QString& path, int count, const std::function<void(Song&, int)>& fill = [](Song&, int) {}) {
    DBDataProvider provider(&database);
    provider.cd(provider.rootFolder());
    const FolderPtr folder = provider.addFolder(path);
    provider.cd(folder);
    QVector<SongPtr> songs;
    for (int i = 0; i < count; ++i) {
      const SongPtr song =
          SongPtr::create(QStringLiteral("/FileSystem/"),
                          QStringLiteral("%1/%2/%3.mp3").arg(dir.path(), path.mid(10)).arg(i, 6, 10, QLatin1Char('0')));
      song->setTitle(QStringLiteral("Title %1").arg(i));
      song->setArtist(QStringLiteral("Artist %1").arg(i));
      song->setLabel(QStringLiteral("Label %1").arg(i));
      fill(*song, i);
      songs << song;
    }
    provider.addSongs(songs);
    return folder;
  }
  /// A database provider standing at the folder at path.
  IDataProvider* providerAt(const QString& path) {
    auto* provider = new DBDataProvider(&database);
    provider->cd(provider->findFolder(path));
    return provider;
  }
  /// Shows the folder and starts reading as the view would.
  void show(const QString& path) {
    folderEnds = 0;
    model->replaceDataProvider(providerAt(path));
    model->fetchMore(QModelIndex());
  }
  /// Waits until the folder shown last is read to its end.
  bool waitUntilRead() {
    return TestSupport::waitUntil(
        [this] { return folderEnds > 0 && !model->canFetchMore(QModelIndex()) && idleBusy(); }, 60000);
  }
  /// The engine's busy counter is back at 0.
  bool idleBusy() {
    link.pump();
    return link.b->getProperty("/Engine/Browser/Busy")->translatorAs<IntegerTranslator>()->value() == 0;
  }
  /// Sets an engine text property as the skin does.
  void setText(const char* path, const char* value) {
    link.b->setPropertyState(link.b->getProperty(path), text(value));
    link.pump();
    // The model takes the terms in a queued call.
    QCoreApplication::processEvents();
  }
  void toggleResetSearch() {
    Property* reset = link.b->getProperty("/Engine/Browser/ResetSearch");
    const ilx::RefPtr<TwoStateTranslator> translator = reset->translatorAs<TwoStateTranslator>();
    translator->setState(!translator->state());
    link.pump();
  }
  /// The locations of the shown rows.
  QStringList shownLocations() {
    QStringList locations;
    for (int row = 0; row < model->rowCount(); ++row) {
      if (MediaItem* item = model->itemAt(row))
        locations << item->song()->location();
    }
    return locations;
  }

  LinkedMaps link;
  ilx::RefPtr<VelkNode> root;
  ilx::RefPtr<BrowserControl> browser;
  QTemporaryDir dir;
  DatabaseController database;
  std::unique_ptr<VelkAudioDataTableModel> model;
  std::unique_ptr<QAbstractItemModelTester> tester;
  QTreeView view;
  QStringList events;
  int folderEnds = 0;
};
