#pragma once
// The browser controller editing a library it stored in a real "Velk.db": the crates Rock (holding
// Indie) and Jazz, the playlists Mix and Party, the database folder F, and generated WAV files in a
// music folder (a.wav, b.wav, c.wav, and sub/d.wav). The engine side of the linked map knows the
// decks' "TrackName" and "Play" and the master's "TrackPreviewPath", as the engine does. Rows are
// selected in the views and the views given the keyboard focus as a user's clicks do.

#include "BrowserControllerFixture.h"

#include "app/library/SongDatabaseFixture.h"
#include "common/state/translators/StringTranslator.h"

#include <QItemSelectionModel>

class BrowserEditingTest : public BrowserControllerTest {
protected:
  void SetUp() override {
    BrowserControllerTest::SetUp();
    addLocations();
    for (int deck = 1; deck <= 4; ++deck) {
      link.shared(deckPath(deck, "TrackName").constData(), text(""));
      link.shared(deckPath(deck, "Play").constData(),
                  TwoStateTranslator::createInitialState(false, false, "Off", "On"));
    }
    link.shared("/Engine/Master/TrackPreviewPath", text(""));
    music = dir.filePath("music");
    ASSERT_TRUE(QDir().mkpath(music + "/sub"));
    for (const char* name : {"music/a.wav", "music/b.wav", "music/c.wav", "music/sub/d.wav"})
      wav(name, 1);
    storeEditingLibrary();
    makeController();
    // As the skin starts the browser: on the database root, not on the snapshots root that a view
    // taking the focus without a current row would go to.
    go(rootRow("/Database/"));
  }

  static QByteArray deckPath(int deck, const char* name) {
    return QStringLiteral("/Engine/Deck%1/Deck/%2").arg(deck).arg(name).toUtf8();
  }
  /// The crates, playlists and database folder of the library, each holding a.wav.
  void storeEditingLibrary() {
    DatabaseController stored;
    ASSERT_TRUE(stored.openAt(userFolder()));
    CrateProvider crates(QSharedPointer<CrateStateWatch>::create(), &stored);
    storedFolder(crates, "", "/Crates/Rock", {"music/a.wav"});
    storedFolder(crates, "/Crates/Rock", "/Crates/Rock/Indie", {});
    storedFolder(crates, "", "/Crates/Jazz", {});
    PlayListProvider playlists(nullptr, &stored);
    storedFolder(playlists, "", "/PlayLists/Mix", {"music/a.wav"});
    storedFolder(playlists, "", "/PlayLists/Party", {});
    DBDataProvider database(&stored);
    storedFolder(database, "", "/Database/F", {"music/a.wav"});
  }

  /// The paths of the songs of the stored folder, in order.
  QStringList songsIn(const QString& folder) { return ProbeEngine(controller->database()).songsIn(folder); }
  QStringList storedFolders() {
    return ProbeEngine(controller->database()).column("select path from Folders order by path");
  }

  /// Shows a folder of the test's own in the song list, as a click on its tree row does, and waits
  /// until its rows are there.
  void showFiles(const QString& local, int rows) {
    IDataProvider* files = controller->providerForPath("/FileSystem/")->clone();
    ASSERT_TRUE(files->cd(files->findFolder("/FileSystem/" + local)));
    VelkAudioDataTableModel* model = controller->tableModel();
    model->replaceDataProvider(files);
    // The view asks for the rows once it lays out again; the list reads them at once here.
    model->fetchMore(QModelIndex());
    ASSERT_TRUE(settle([&] { return model->rowCount() == rows; })) << local.toStdString();
  }
  /// Shows the stored folder's songs in the song list through its tree row.
  void showStored(const QString& path, const QString& parent, int rows) {
    go(row(path, parent));
    ASSERT_TRUE(settle([&] {
      const FolderPtr shown = controller->tableModel()->currentFolder();
      return shown && shown->path() == path && controller->tableModel()->rowCount() == rows;
    })) << path.toStdString();
  }
  /// The song list's row of the file name; -1 when none.
  int listRow(const QString& fileName) {
    VelkAudioDataTableModel* model = controller->tableModel();
    for (int row = 0; row < model->rowCount(); ++row) {
      const MediaItem* item = model->itemAt(row);
      if (item && item->song() && item->song()->path().endsWith("/" + fileName))
        return row;
    }
    return -1;
  }
  /// Selects the rows in the view (the song list's by file name) and gives it the keyboard focus.
  void selectInList(const QStringList& fileNames) {
    QModelIndexList rows;
    for (const QString& name : fileNames) {
      const int at = listRow(name);
      ASSERT_GE(at, 0) << name.toStdString();
      rows << controller->tableModel()->index(at, 0);
    }
    select(controller->fileListView(), rows);
  }
  void select(VelkTreeView* view, const QModelIndexList& rows) {
    view->selectionModel()->clearSelection();
    for (const QModelIndex& index : rows)
      view->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    focus(view);
  }
  void focus(QWidget* view) {
    gui->activateWindow();
    view->setFocus();
    ASSERT_TRUE(settle([&] { return view->hasFocus(); }));
  }
  /// The folder of the test's own as a row of the file-system root, as the tree shows a drive.
  QModelIndex fileSystemRow(const QString& local) {
    VelkBrowserModel* model = controller->browserModel();
    const QModelIndex root = rootRow("/FileSystem/");
    MediaItem* rootItem = VelkBrowserModel::itemOf(root);
    model->insertChild(root, rootItem->childCount(), FolderPtr::create("/FileSystem/" + local), SongPtr(),
                       controller->providerForPath("/FileSystem/"), rootItem);
    return model->index(rootItem->childCount() - 1, 0, root);
  }
  /// The menu entry with that text, in the menu or its submenus; null when none.
  QAction* menuEntry(const QString& text, QMenu* menu = nullptr) {
    for (QAction* action : (menu ? menu : controller->contextMenu())->actions()) {
      if (action->text() == text)
        return action;
      if (action->menu())
        if (QAction* inner = menuEntry(text, action->menu()))
          return inner;
    }
    return nullptr;
  }
  /// The path of a mark; "" when it is not set.
  static QString markPath(const QModelIndex& mark) {
    return mark.isValid() ? static_cast<MediaItem*>(mark.internalPointer())->path() : QString();
  }
  /// Sets an engine property from the panel side and lets the map deliver it.
  void setText(const char* path, const QString& value) {
    link.a->getProperty(path)->translatorAs<StringTranslator>()->setString(value);
    link.pump();
  }
  void setState(const char* path, bool on) {
    link.a->getProperty(path)->translatorAs<TwoStateTranslator>()->setState(on);
    link.pump();
  }

  QString music;
};
