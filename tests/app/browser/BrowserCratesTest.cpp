// The browser controller making crates and playlists: default names made unique by the stores, the
// name editor opened on the new row and typed into with real keys, crates and playlists filled from
// the song list's selection, and the question whether a removed sub-crate's songs stay in the crate
// above it, answered with real key presses and clicks in the Default skin's box.

#include "BrowserEditingFixture.h"

#include "common/keyboard/KeyboardHandler.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QtConcurrent>

namespace {

class BrowserCratesTest : public BrowserEditingTest {
protected:
  /// Whether the tree's name editor is open on the row of path.
  bool editing(const QString& path) {
    return controller->locationView()->indexWidget(controller->browserModel()->index(path));
  }
  /// Whether a name editor is open in the view.
  static bool anyEditor(VelkTreeView* view) {
    const QList<QLineEdit*> editors = view->findChildren<QLineEdit*>();
    return std::any_of(editors.begin(), editors.end(), [](QLineEdit* editor) { return editor->isVisible(); });
  }
  /// The open name editor of the tree.
  QLineEdit* editor() {
    const QList<QLineEdit*> editors = controller->locationView()->findChildren<QLineEdit*>();
    const auto open = std::find_if(editors.begin(), editors.end(), [](QLineEdit* e) { return e->isVisible(); });
    return open == editors.end() ? nullptr : *open;
  }
  /// Closes the name editor as Escape does, keeping the name.
  void closeEditor() {
    QLineEdit* open = editor();
    ASSERT_TRUE(open);
    emit controller->locationView()->itemDelegate()->closeEditor(open, QAbstractItemDelegate::RevertModelCache);
    ASSERT_TRUE(settle([&] { return !anyEditor(controller->locationView()); }));
  }
  /// The path of the folder's parent in Velk.db.
  QString storedParent(const QString& path) {
    return ProbeEngine(controller->database())
        .column(
            "select parent.path from Folders child join Folders parent on child.idParent = parent.idFolder "
            "where child.path = ?",
            {path})
        .value(0);
  }
  /// Removes /Crates/Rock/Indie (holding b.wav) on a pool thread, as the tree does, once the
  /// removal waits for the user's answer; the answer's box is shown.
  DeclarativeMessageBox* removeIndie(std::atomic<int>& outcome) {
    auto* crates = static_cast<CrateProvider*>(controller->providerForPath("/Crates/"));
    const FolderPtr indie = crates->findFolder("/Crates/Rock/Indie");
    EXPECT_TRUE(indie);
    std::shared_ptr<IDataProvider> remover(crates->clone());
    outcome = -1;
    controller->keepJob(QtConcurrent::run([remover, indie, &outcome]() mutable {
      QVector<FolderPtr> removed;
      outcome = static_cast<CrateProvider*>(remover.get())->removeFolders({indie}, removed);
      remover.reset();
    }));
    EXPECT_TRUE(settle([&] { return !boxes("Warning").isEmpty(); }));
    DeclarativeMessageBox* box = boxes("Warning").value(0);
    if (box)
      EXPECT_TRUE(QTest::qWaitForWindowExposed(box));
    return box;
  }
  void storeIndieAgain() {
    CrateProvider crates(QSharedPointer<CrateStateWatch>::create(), &controller->database());
    storedFolder(crates, "/Crates/Rock", "/Crates/Rock/Indie", {"music/b.wav"});
  }
};

TEST_F(BrowserCratesTest, NewCratesAndPlaylistsGetUniqueDefaultNamesAndTheirEditorOpens) {
  const struct {
    const char* selected;
    const char* parent;
    bool crate;
    const char* created;
  } cases[] = {
      {"/Crates/Rock", "", true, "/Crates/Rock/New Crate"},
      {"/Crates/Rock", "", true, "/Crates/Rock/New Crate (1)"},
      {"/Crates/", "", true, "/Crates/New Crate"},
      // Playlists do not nest, whatever is selected.
      {"/Crates/Rock", "", false, "/PlayLists/New Playlist"},
      {"/PlayLists/Mix", "", false, "/PlayLists/New Playlist (1)"},
  };
  for (const auto& test : cases) {
    select(controller->locationView(), {row(test.selected, test.parent)});
    if (test.crate)
      controller->createCrateSlot();
    else
      controller->createPlaylistSlot();
    EXPECT_TRUE(storedFolders().contains(test.created)) << test.created;
    ASSERT_TRUE(editing(test.created)) << test.created;
    closeEditor();
    // Under its parent, where the tree shows it.
    const QString parent = QString(test.created).left(QString(test.created).lastIndexOf('/') + 1);
    EXPECT_EQ(storedParent(test.created) + (storedParent(test.created).endsWith('/') ? "" : "/"), parent)
        << test.created;
    EXPECT_TRUE(settle([&] { return engineBusy() == 0; }));
  }

  // With "New Crate" and "New Crate (1)" to "(100)" all taken, nothing is made.
  {
    CrateProvider crates(QSharedPointer<CrateStateWatch>::create(), &controller->database());
    ASSERT_TRUE(crates.cd(crates.findFolder("/Crates/Jazz")));
    for (int i = 0; i <= 100; ++i)
      ASSERT_TRUE(
          crates.addFolder(i == 0 ? QString("/Crates/Jazz/New Crate") : QString("/Crates/Jazz/New Crate (%1)").arg(i)));
  }
  const QStringList before = storedFolders();
  select(controller->locationView(), {row("/Crates/Jazz")});
  controller->createCrateSlot();
  EXPECT_EQ(storedFolders(), before);
  EXPECT_FALSE(anyEditor(controller->locationView()));
}

TEST_F(BrowserCratesTest, AddToNewFillsANewRootLevelCrateOrPlaylistWithTheListsSelection) {
  const QString a = music + "/a.wav", b = music + "/b.wav", c = music + "/c.wav";
  row("/Crates/Rock/Indie", "/Crates/Rock");
  showFiles(music, 3);
  selectInList({"a.wav", "b.wav", "c.wav"});
  controller->buildSongContextMenu(controller->tableModel()->itemAt(listRow("a.wav")));
  menuEntry("* Add to new playlist")->trigger();
  EXPECT_EQ(songsIn("/PlayLists/NewPlaylist"), QStringList({a, b, c}));
  ASSERT_TRUE(editing("/PlayLists/NewPlaylist"));
  closeEditor();

  // The song menu's walk left the crate store in /Crates/Rock: the new crate is still made under
  // the root, where the tree shows it.
  selectInList({"c.wav"});
  controller->buildSongContextMenu(controller->tableModel()->itemAt(listRow("c.wav")));
  ASSERT_EQ(controller->providerForPath("/Crates/")->currentFolder()->path(), "/Crates/Rock");
  menuEntry("* Add to new crate")->trigger();
  EXPECT_EQ(storedParent("/Crates/NewCrate"), "/Crates/");
  EXPECT_EQ(songsIn("/Crates/NewCrate"), QStringList{c});
  EXPECT_TRUE(songsIn("/Crates/Rock/Indie").isEmpty());
  ASSERT_TRUE(editing("/Crates/NewCrate"));
  closeEditor();
  EXPECT_TRUE(settle([&] { return engineBusy() == 0; }));

  // Nothing selected in the list: nothing is made.
  const QStringList before = storedFolders();
  controller->fileListView()->selectionModel()->clearSelection();
  controller->addToNewCrateSlot();
  EXPECT_EQ(storedFolders(), before);
}

TEST_F(BrowserCratesTest, ACrateRenamedInTheEditorIsStoredAsTyped) {
  const QString typed = "x'); DROP TABLE Songs;--";
  const QStringList songs = ProbeEngine(controller->database()).column("select path from Songs order by path");
  const QModelIndex jazz = row("/Crates/Jazz");
  select(controller->locationView(), {jazz});
  controller->renameSlot();
  ASSERT_TRUE(editing("/Crates/Jazz"));
  QLineEdit* open = editor();
  ASSERT_TRUE(open);
  open->selectAll();
  // QTest's key events come as the window system's: the panel's keyboard handler sees them as the
  // user's, and the open editor keeps them from the engine's mapping.
  QSignalSpy sent(keyboard.keyboardHandler(), &Velk::KeyboardHandler::keyTriggered);
  QTest::keyClicks(open, typed);
  QTest::keyClick(open, Qt::Key_Return);
  EXPECT_EQ(sent.count(), 0);
  ASSERT_TRUE(settle([&] { return storedFolders().contains("/Crates/" + typed); }));
  EXPECT_FALSE(storedFolders().contains("/Crates/Jazz"));
  EXPECT_EQ(controller->browserModel()->data(controller->browserModel()->index("/Crates/" + typed)).toString(), typed);
  EXPECT_EQ(ProbeEngine(controller->database()).column("select path from Songs order by path"), songs);
}

TEST_F(BrowserCratesTest, RenameLeavesRootsFoldersAndSongsAlone) {
  const QModelIndex folder = fileSystemRow(music);
  showFiles(music, 3);
  const struct {
    const char* name;
    bool list;
    QModelIndex index;
  } cases[] = {
      {"the crates root", false, rootRow("/Crates/")},
      {"the playlists root", false, rootRow("/PlayLists/")},
      {"a file-system folder", false, folder},
      {"a song", true, controller->tableModel()->index(listRow("a.wav"), 0)},
  };
  for (const auto& test : cases) {
    select(test.list ? controller->fileListView() : controller->locationView(), {test.index});
    controller->renameSlot();
    controller->renameItem(controller->itemFromIndex(test.index));
    EXPECT_FALSE(anyEditor(controller->locationView())) << test.name;
    EXPECT_FALSE(anyEditor(controller->fileListView())) << test.name;
  }
}

TEST_F(BrowserCratesTest, TheCrateQuestionsAnswerDecidesTheRemoval) {
  const QString b = music + "/b.wav";
  storeIndieAgain();
  ASSERT_EQ(songsIn("/Crates/Rock").count(b), 1);
  const struct {
    const char* key;
    int button;
    int answer;
  } cases[] = {
      {"y", -1, 1}, {"KP_Enter", -1, 1}, {"Return", -1, 1}, {nullptr, 0, 1},
      {"n", -1, 0}, {nullptr, 1, 0},     {"Escape", -1, 2}, {nullptr, 2, 2},
  };
  for (const auto& test : cases) {
    const std::string name = test.key ? test.key : "button " + std::to_string(test.button);
    std::atomic<int> removed{-1};
    DeclarativeMessageBox* box = removeIndie(removed);
    ASSERT_NE(box, nullptr) << name;
    EXPECT_EQ(message(box), "Would like to move the songs in the sub-crate into the parent crate? ");
    if (test.key)
      press(box, test.key);
    else
      click(box, test.button);
    ASSERT_TRUE(settle([&] { return removed != -1; })) << name;
    const bool gone = !storedFolders().contains("/Crates/Rock/Indie");
    EXPECT_EQ(gone, test.answer != 2) << name;
    EXPECT_EQ(removed == 1, test.answer != 2) << name;
    // Yes keeps the songs in the crate above, No takes them out with the sub-crate.
    EXPECT_EQ(songsIn("/Crates/Rock").contains(b), test.answer != 0) << name;
    storeIndieAgain();
  }
}

TEST_F(BrowserCratesTest, ABoxDestroyedWithoutAnAnswerEndsTheRemovalWithNothingRemoved) {
  storeIndieAgain();
  std::atomic<int> removed{-1};
  DeclarativeMessageBox* box = removeIndie(removed);
  ASSERT_NE(box, nullptr);
  ASSERT_EQ(CrateProvider::waitingRemovals(), 1);
  delete box;
  EXPECT_TRUE(settle([&] { return removed != -1; }, 2000));
  EXPECT_EQ(removed, 0);
  EXPECT_TRUE(storedFolders().contains("/Crates/Rock/Indie"));
  EXPECT_EQ(CrateProvider::waitingRemovals(), 0);
}

}  // namespace
