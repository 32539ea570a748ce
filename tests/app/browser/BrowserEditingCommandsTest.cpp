// The engine's browser commands that edit the library, preview a song or start an analysis, on the
// browser in the main window with the Default skin: each command triggered on the engine's side of
// the linked map, its effect read from Velk.db, the engine's preview states and the analysis
// spider, with the browser's focus where the case puts it.

#include "BrowserItemFixture.h"

#include "app/library/CrateProvider.h"
#include "app/library/DBDataProvider.h"
#include "app/library/DataSpider.h"
#include "app/library/SongDatabaseFixture.h"

#include "common/keyboard/KeyboardHandler.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QSignalSpy>

namespace {

class BrowserEditingCommandsTest : public BrowserItemTest {
protected:
  void SetUp() override {
    BrowserItemTest::SetUp();
    link.b->createProperty("/Engine/Master/TrackPreviewPath", text(""), true);
    a = musicWav("a.wav");
    b = musicWav("b.wav");
    {
      DatabaseController stored;
      ASSERT_TRUE(stored.openAt(locations->userFolder()));
      CrateProvider crates(QSharedPointer<CrateStateWatch>::create(), &stored);
      crates.cd(crates.rootFolder());
      ASSERT_TRUE(crates.cd(crates.addFolder("/Crates/Rock")));
      crates.addSongs({SongPtr::create("/FileSystem/", a)});
      DBDataProvider database(&stored);
      database.cd(database.rootFolder());
      ASSERT_TRUE(database.cd(database.addFolder("/Database/F")));
      database.addSongs({SongPtr::create("/FileSystem/", a)});
    }
    // As the running panel has: the user's keys go to the engine's mapping unless a keyboard state
    // gives them to the GUI.
    keyboard = std::make_unique<VelkKeyboardHandler>(nullptr, nullptr, nullptr);
    showSkin();
  }
  QStringList songsIn(const QString& folder) { return ProbeEngine(controller()->database()).songsIn(folder); }
  QStringList storedFolders() {
    return ProbeEngine(controller()->database()).column("select path from Folders order by path");
  }
  /// Makes the tree's row of path current, waiting for the row to be read.
  void goTo(const QString& path) {
    VelkBrowserModel* model = controller()->browserModel();
    const QModelIndex root = model->rootIndex(path.left(path.indexOf('/', 1) + 1));
    model->fetchMore(root);
    ASSERT_TRUE(settle([&] { return model->index(path).isValid(); })) << path.toStdString();
    tree()->setCurrentIndex(model->index(path));
    ASSERT_TRUE(settle([&] { return controller()->currentLocationIndex() == model->index(path); }));
  }
  /// The song list's row of the file, current and the only one selected. A row the list has not
  /// read yet has no item: the list is read again until the file's row is there.
  void selectSong(const QString& path) {
    int found = -1;
    ASSERT_TRUE(settle([&] {
      for (int row = 0; row < songs()->rowCount() && found < 0; ++row) {
        const MediaItem* item = songs()->itemAt(row);
        if (item && item->song() && item->song()->path() == path)
          found = row;
      }
      return found >= 0;
    })) << path.toStdString();
    list()->selectionModel()->setCurrentIndex(songs()->index(found, 0),
                                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    link.pump();
  }
  bool previewOn() {
    return engineProperty("/Engine/Browser/TrackPreviewState")->translatorAs<TwoStateTranslator>()->state();
  }

  QString a;
  QString b;
};

TEST_F(BrowserEditingCommandsTest, TrackPreviewStartsAndStopsThePreviewOfTheCurrentSong) {
  showMusic(2);
  setCurrentViewFromEngine(BrowserDeclarativeItem::FileList);
  // Moving the current row names its song as the preview's.
  ASSERT_NO_FATAL_FAILURE(selectSong(a));
  ASSERT_EQ(engineText("/Engine/Master/TrackPreviewPath"), a);
  const struct {
    const char* step;
    QString path;
    bool on;
  } presses[] = {
      {"a path is set: stop", "", false},
      {"start", a, true},
      {"stop", "", false},
  };
  for (const auto& press : presses) {
    trigger("/Engine/Browser/TrackPreview");
    EXPECT_EQ(engineText("/Engine/Master/TrackPreviewPath"), press.path) << press.step;
    EXPECT_EQ(previewOn(), press.on) << press.step;
  }
  // A folder row or none: no path.
  list()->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::Clear);
  link.pump();
  EXPECT_EQ(engineText("/Engine/Master/TrackPreviewPath"), "");
}

TEST_F(BrowserEditingCommandsTest, CreateCommandsCreateAtTheirTargetOnly) {
  const struct {
    const char* current;
    const char* command;
    const char* created;
  } cases[] = {
      {"/Database/F", "/Engine/Browser/Create", nullptr},
      {"/Crates/Rock", "/Engine/Browser/Create", "/Crates/Rock/New Crate"},
      {"/Database/F", "/Engine/Browser/CreateCrate", "/Crates/New Crate"},
      {"/Crates/Rock", "/Engine/Browser/CreatePlaylist", "/PlayLists/New Playlist"},
  };
  for (const auto& test : cases) {
    goTo(test.current);
    const QStringList before = storedFolders();
    trigger(test.command);
    QStringList added;
    for (const QString& folder : storedFolders())
      if (!before.contains(folder))
        added << folder;
    EXPECT_EQ(added, test.created ? QStringList{test.created} : QStringList()) << test.command << " " << test.current;
  }
}

TEST_F(BrowserEditingCommandsTest, ANameTypedWithRealKeysIntoTheTreesEditorIsStoredAndNotSentToTheEngine) {
  Velk::KeyboardHandler* keys = keyboard->keyboardHandler();
  QSignalSpy sent(keys, &Velk::KeyboardHandler::keyTriggered);
  const struct {
    const char* current;
    const char* command;
    const char* edited;
    const char* typed;
  } cases[] = {
      {"/Crates/Rock", "/Engine/Browser/Create", "/Crates/Rock/New Crate", "/Crates/Rock/Punk"},
      {"/Crates/Rock/Punk", "/Engine/Browser/Rename", "/Crates/Rock/Punk", "/Crates/Rock/Funk"},
      {"/Crates/Rock", "/Engine/Browser/CreatePlaylist", "/PlayLists/New Playlist", "/PlayLists/Road"},
      // From the song list's menu: the tree takes the focus as the editor opens.
      {"/Crates/Rock", nullptr, "/Crates/NewCrate", "/Crates/Folk"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.command ? test.command : "* Add to new crate");
    goTo(test.current);
    QWidget* focused = test.command ? static_cast<QWidget*>(tree()) : list();
    if (!test.command) {
      // Rock's one song, once the list has read it.
      ASSERT_TRUE(settle([&] {
        const MediaItem* item = songs()->rowCount() == 1 ? songs()->itemAt(0) : nullptr;
        return item && item->song() && item->song()->path() == a;
      }));
      ASSERT_NO_FATAL_FAILURE(selectSong(a));
    }
    focused->setFocus();
    ASSERT_TRUE(settle([&] { return focused->hasFocus() && currentView() == (test.command ? 1 : 2); }));
    if (test.command)
      trigger(test.command);
    else
      controller()->addToNewCrateSlot();
    QLineEdit* editor = nullptr;
    ASSERT_TRUE(settle([&] {
      for (QLineEdit* open : tree()->findChildren<QLineEdit*>())
        if (open->isVisible() && open->hasFocus())
          editor = open;
      return editor && storedFolders().contains(test.edited);
    }));
    // What the engine does with the browser's focus arrives while the editor is open.
    settle([] { return false; }, 300);
    ASSERT_TRUE(editor->isVisible() && editor->hasFocus()) << "the editor is still open";
    EXPECT_FALSE(keys->captureEnabled()) << "the editor keeps every key";
    sent.clear();
    const QString name = QString(test.typed).mid(QString(test.typed).lastIndexOf('/') + 1);
    editor->selectAll();
    QTest::keyClicks(QApplication::focusWidget(), name);
    EXPECT_EQ(editor->text(), name);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(sent.count(), 0) << "no key reached the engine's mapping";
    EXPECT_TRUE(settle([&] { return storedFolders().contains(test.typed); })) << test.typed;
    EXPECT_FALSE(storedFolders().contains(test.edited));
    EXPECT_TRUE(settle([&] { return keys->captureEnabled(); })) << "the engine has the keys again";
  }
}

TEST_F(BrowserEditingCommandsTest, DeleteAndAnalyseActOnlyInTheirViews) {
  goTo("/Crates/Rock");
  ASSERT_TRUE(settle([&] { return songs()->rowCount() == 1; }));
  ASSERT_NO_FATAL_FAILURE(selectSong(a));
  // Counted on this thread, where the test reads it: the spider emits from a thread of its own.
  int started = 0;
  QObject receiver;
  QObject::connect(controller()->analysisSpider(), &DataSpider::startedVkd, &receiver, [&started] { ++started; });
  const struct {
    const char* command;
    int view;
    bool acts;
  } cases[] = {
      {"/Engine/Browser/AnalyseSong", BrowserDeclarativeItem::Location, false},
      {"/Engine/Browser/Delete", BrowserDeclarativeItem::Search, false},
      {"/Engine/Browser/AnalyseSong", BrowserDeclarativeItem::FileList, true},
      {"/Engine/Browser/Delete", BrowserDeclarativeItem::FileList, true},
  };
  for (const auto& test : cases) {
    setCurrentViewFromEngine(test.view);
    const int startedBefore = started;
    trigger(test.command);
    if (QString(test.command).endsWith("Delete")) {
      EXPECT_EQ(settle([&] { return songsIn("/Crates/Rock").isEmpty(); }, test.acts ? kLong : 500), test.acts)
          << test.view;
    } else {
      // Forced, though the song may have its analysis file already.
      EXPECT_EQ(settle([&] { return started > startedBefore; }, test.acts ? kLong : 500), test.acts) << test.view;
    }
  }
}

TEST_F(BrowserEditingCommandsTest, AddItemToCurrentCrateAddsTheSelectionToTheMarkedCrate) {
  // Leaving a crate for another root marks it.
  goTo("/Crates/Rock");
  tree()->setCurrentIndex(controller()->browserModel()->rootIndex("/Music/"));
  ASSERT_TRUE(settle([&] { return controller()->currentCrateMark().isValid() && songs()->rowCount() == 2; }));
  setCurrentViewFromEngine(BrowserDeclarativeItem::FileList);
  ASSERT_NO_FATAL_FAILURE(selectSong(b));
  trigger("/Engine/Browser/AddItemToCurrentCrate");
  EXPECT_EQ(songsIn("/Crates/Rock"), QStringList({a, b}));
  EXPECT_EQ(controller()->itemFromIndex(controller()->currentCrateMark())->path(), "/Crates/Rock");
  // No playlist is marked: nothing happens.
  trigger("/Engine/Browser/AddItemToCurrentPlaylist");
  EXPECT_EQ(songsIn("/Crates/Rock"), QStringList({a, b}));
}

}  // namespace
