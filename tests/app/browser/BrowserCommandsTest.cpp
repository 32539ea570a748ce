// The engine's browser commands on the browser in the main window: each command triggered on the
// engine's side of the linked map, its effect read from the browser's views; the veto on the
// browser's focus; and the deck-load road, which ends in the engine's "TrackName" of the deck.

#include "BrowserItemFixture.h"

#include <QItemSelectionModel>
#include <QStackedWidget>
#include <functional>

#include "app/browser/BrowserCurrentViewFilter.h"

namespace {

/// Counts the arrow keys a view receives.
struct ArrowKeys : QObject {
  // Returns false, so a counted key still reaches the view and moves its current row; that is why
  // a case can check the counters and the current song together.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      downs += key == Qt::Key_Down;
      ups += key == Qt::Key_Up;
    }
    return false;
  }
  // The counters add up until the test zeroes them, which it does just before each command.
  int downs = 0;
  int ups = 0;
};

// Starts each test on the music root with the three songs in the list and the folders Sub/Deeper
// below it. A test that empties the list or adds a song has to bring the three rows back before it
// goes on.
class BrowserCommandsTest : public BrowserItemTest {
protected:
  // The songs and folders are made before the skin is shown, so that they are there when showMusic
  // waits for three rows.
  void SetUp() override {
    BrowserItemTest::SetUp();
    for (const char* name : {"a.wav", "b.wav", "c.wav"})
      musicWav(name);
    ASSERT_TRUE(QDir().mkpath(home + "/Music/Sub/Deeper"));
    showSkin();
    showMusic(3);
  }
  // Asked of the model on each call, because a plain QModelIndex must not be kept while rows come
  // and go.
  QModelIndex musicRoot() const { return controller()->browserModel()->rootIndex("/Music/"); }
  /// Makes the song list's row current and the only one selected.
  void selectSong(int row) {
    // One call moves the current row and replaces the selection. The Rows flag selects all
    // columns, which selectedRows() needs to count the row.
    list()->selectionModel()->setCurrentIndex(songs()->index(row, 0),
                                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  // Gives -1 when the list has no current row, as an invalid index does.
  int currentSong() const { return list()->selectionModel()->currentIndex().row(); }
  void holdShift(bool held) {
    // Set on the engine's side; the pump carries it to the panel, so that Shift is known there
    // before the next command. It stays held until the call with false.
    engineProperty("/Engine/ControlStates/Shift")->translatorAs<TwoStateTranslator>()->setState(held);
    link.pump();
  }
  /// The proposal of a direct set of "CurrentView" to index.
  State viewProposal(int index) {
    // The index is written into a deep copy, so the property's own state stays as it is until the
    // proposal is set. The translator takes no part, which makes this a direct set that the focus
    // filter judges.
    const State proposal = panelProperty("/Engine/Browser/CurrentView")->state().deepCopy();
    proposal.write<int32_t>(StringListTranslator::IndexOffset, index);
    return proposal;
  }
  /// The row of a folder below parent, read as the user expands parent once the tree shows it
  /// expandable: a folder's row is made before the search for its subfolders has found some, and
  /// counts as read, with no rows, until that search reports.
  QModelIndex row(const QString& path, const QModelIndex& parent) {
    VelkBrowserModel* model = controller()->browserModel();
    // An expectation rather than an assertion, since a function that returns a value cannot use
    // ASSERT. After a timeout the caller gets an invalid index.
    EXPECT_TRUE(settle(
        [&] {
          // Tried again on each poll, because a read that came too early finds no rows; while a
          // fetch is running, no second one is started.
          if (model->canFetchMore(parent) && !controller()->itemFromIndex(parent)->fetching())
            model->fetchMore(parent);
          return model->index(path).isValid();
        },
        10000))
        << path.toStdString() << " among " << [&] {
             // Evaluated only when the expectation fails: lists the rows that parent does have at
             // that moment.
             QStringList paths;
             for (int r = 0; r < controller()->browserModel()->rowCount(parent); ++r)
               paths << controller()->itemFromIndex(controller()->browserModel()->index(r, 0, parent))->path();
             return paths.join(", ").toStdString();
           }();
    return controller()->browserModel()->index(path);
  }
};

// Runs a table of commands from one common start: the music root current in the tree, three songs,
// the first one selected, and the focus on the case's view. View 1 is the tree, 2 the song list
// and 3 Search.
TEST_F(BrowserCommandsTest, EachCommandActsOnTheFocusedView) {
  struct Case {
    const char* name;
    int view;
    bool shift;
    std::function<void()> command;
    // Polled until it is true or the time runs out, so it must only look and change nothing.
    std::function<bool()> effect;
  };
  // Stands before the table because the effects capture it by reference. It will watch the song
  // list alone, so keys sent to the tree are not counted.
  ArrowKeys keys;
  const Case cases[] = {
      {"MoveToNextItem in Search sends nothing", 3, false, [&] { trigger("/Engine/Browser/MoveToNextItem"); },
       [&] { return currentSong() == 0 && tree()->currentIndex() == musicRoot(); }},
      {"MoveToNextItem with Shift extends the song selection", 2, true,
       [&] { trigger("/Engine/Browser/MoveToNextItem"); },
       [&] { return currentSong() == 1 && list()->selectionModel()->selectedRows().size() == 2; }},
      {"MoveToPreviousItem in the song list", 2, false,
       [&] {
         // Moves off row 0, where the common start leaves the selection and an Up would have
         // nowhere to go.
         selectSong(2);
         trigger("/Engine/Browser/MoveToPreviousItem");
       },
       [&] { return currentSong() == 1; }},
      {"MoveToNextItem with Shift is a plain Down in the tree", 1, true,
       [&] { trigger("/Engine/Browser/MoveToNextItem"); },
       [&] {
         // An extended selection would hold two rows here. Exactly one, equal to the new current
         // row, shows that Shift was ignored, and song 0 shows that the list got no key.
         const QModelIndexList selected = tree()->selectionModel()->selectedRows();
         return tree()->currentIndex() != musicRoot() && selected.size() == 1 &&
                selected.first() == tree()->currentIndex() && currentSong() == 0;
       }},
      {"CurrentItemShift 0.4 three times within the interval: one Down", 2, false,
       [&] {
         // The shifts add up to 1.2, which passes one whole step and leaves 0.2 over, hence one
         // Down and not three.
         for (int i = 0; i < 3; ++i)
           shiftBy(0.4f);
       },
       [&] { return keys.downs == 1 && keys.ups == 0; }},
      {"CurrentItemShift 0.4 three times with the interval run out between: none", 2, false,
       [&] {
         // With 20 ms allowed and 150 ms waited, each 0.4 is dropped before the next arrives, so
         // the sum never reaches a whole step. The loop sets the interval back to 1000 for the
         // following case.
         browser()->setShiftInterval(20);
         for (int i = 0; i < 3; ++i) {
           shiftBy(0.4f);
           QTest::qWait(150);
         }
       },
       [&] { return TestSupport::holds([&] { return keys.downs == 0 && keys.ups == 0; }, 300); }},
      {"CurrentItemShift -2.7: two Up", 2, false,
       [&] {
         // Whole steps count towards zero: -2.7 gives two Ups, from row 2 to row 0, and leaves
         // -0.7 over. The loop's wait lets that remainder lapse before the next case.
         selectSong(2);
         shiftBy(-2.7f);
       },
       [&] { return keys.ups == 2 && keys.downs == 0 && currentSong() == 0; }},
      {"Enter toggles the tree's row", 1, false,
       [&] {
         // Collapsed first, so that the toggle has a known start and must end expanded.
         tree()->setExpanded(musicRoot(), false);
         trigger("/Engine/Browser/Enter");
       },
       [&] { return tree()->isExpanded(musicRoot()); }},
      {"Enter in the song list leaves the tree", 2, false,
       [&] {
         // Collapsed as in the case before, so that an Enter wrongly sent to the tree would show
         // as an expanded row.
         tree()->setExpanded(musicRoot(), false);
         trigger("/Engine/Browser/Enter");
       },
       [&] { return !tree()->isExpanded(musicRoot()); }},
      {"SelectAll selects every song", 2, false, [&] { trigger("/Engine/Browser/SelectAll"); },
       [&] { return list()->selectionModel()->selectedRows().size() == 3; }},
      {"SelectAll in the tree selects nothing more", 1, false, [&] { trigger("/Engine/Browser/SelectAll"); },
       [&] { return list()->selectionModel()->selectedRows().size() == 1; }},
      {"JumpToCrates", 1, false, [&] { trigger("/Engine/Browser/JumpToCrates"); },
       [&] { return tree()->currentIndex() == controller()->browserModel()->rootIndex("/Crates/"); }},
      {"JumpToPlaylists", 2, false, [&] { trigger("/Engine/Browser/JumpToPlaylists"); },
       [&] { return tree()->currentIndex() == controller()->browserModel()->rootIndex("/PlayLists/"); }},
      {"JumpToDatabase", 1, false, [&] { trigger("/Engine/Browser/JumpToDatabase"); },
       [&] { return tree()->currentIndex() == controller()->browserModel()->rootIndex("/Database/"); }},
      {"JumpToFiles", 3, false, [&] { trigger("/Engine/Browser/JumpToFiles"); },
       [&] { return tree()->currentIndex() == controller()->browserModel()->rootIndex("/FileSystem/"); }},
      {"RefreshFileListView reads the list again", 2, false,
       [&] {
         // Written while the list already shows its three rows; the fourth can come only from
         // reading the folder again.
         musicWav("d.wav");
         trigger("/Engine/Browser/RefreshFileListView");
       },
       [&] { return songs()->rowCount() == 4; }},
  };
  list()->installEventFilter(&keys);
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    browser()->setShiftInterval(1000);
    // Keeps the start at three songs should a case follow the one that writes d.wav. Removing a
    // missing file merely returns false.
    QFile::remove(home + "/Music/d.wav");
    // The jump commands and the moves in the tree leave another row current. The controller
    // follows the tree by a queued change, so the test waits for it before it looks at the songs.
    if (tree()->currentIndex() != musicRoot()) {
      tree()->setCurrentIndex(musicRoot());
      ASSERT_TRUE(settle([&] { return controller()->currentLocationIndex() == musicRoot(); }));
    }
    // A second without a step, so no fraction is carried into the case; by then the list read
    // anew has all its rows.
    QTest::qWait(1100);
    // The rows must be there before the focus goes to the list, because an empty song list gives
    // the focus back to the tree.
    ASSERT_TRUE(settle([&] { return songs()->rowCount() == 3; }));
    selectSong(0);
    holdShift(each.shift);
    setCurrentViewFromEngine(each.view);
    ASSERT_TRUE(settle([&] { return browser()->currentView() == each.view; }, 5000));
    // Zeroed last, so that nothing from the preparation counts towards the command.
    keys.downs = keys.ups = 0;
    each.command();
    EXPECT_TRUE(settle(each.effect, 10000)) << "song " << currentSong() << ", view " << browser()->currentView() << ", "
                                            << keys.downs << " down, " << keys.ups << " up";
    holdShift(false);
  }
  // The filter object is local to this test, while the list lives on until the window goes.
  list()->removeEventFilter(&keys);
}

// The command toggles: from an ordinary row it goes to the snapshots and remembers the row, and
// from the snapshots it goes back. The three parts cover a row that still exists, one that is
// gone, and none at all.
TEST_F(BrowserCommandsTest, SwitchToSnapshotsGoesThereAndBackToTheFormerRowOrItsNearestAncestor) {
  const QModelIndex sub = row(QString("/Music/") + home + "/Music/Sub", musicRoot());
  // A persistent index turns invalid when its row is removed, which the test relies on further
  // down. Sub has to be read first, as the parent of this row.
  const QPersistentModelIndex deeper = row(QString("/Music/") + home + "/Music/Sub/Deeper", sub);
  const QModelIndex snapshots = controller()->browserModel()->rootIndex("/Snapshots/");
  tree()->setCurrentIndex(deeper);
  // The focus starts in the song list, so that the check below proves the command moved it to the
  // tree.
  setCurrentViewFromEngine(2);

  trigger("/Engine/Browser/SwitchToSnapshots");
  EXPECT_EQ(tree()->currentIndex(), snapshots);
  EXPECT_TRUE(settle([&] { return currentView() == 1; }, 5000)) << "the tree has the focus";
  EXPECT_TRUE(settle([&] { return controller()->rightPane()->currentWidget() == controller()->snapshotsPage(); }));
  trigger("/Engine/Browser/SwitchToSnapshots");
  EXPECT_EQ(tree()->currentIndex(), QModelIndex(deeper)) << "back to the former row";

  trigger("/Engine/Browser/SwitchToSnapshots");
  // Removes Sub together with Deeper while the snapshots are shown, so the closest ancestor left
  // of the remembered row is the music root.
  controller()->browserModel()->clearChildren(musicRoot());
  ASSERT_FALSE(deeper.isValid());
  trigger("/Engine/Browser/SwitchToSnapshots");
  EXPECT_EQ(tree()->currentIndex(), musicRoot()) << "the nearest ancestor that still exists";

  // With nothing to go back to, the tree stays on the snapshots.
  tree()->selectionModel()->clearCurrentIndex();
  // Leaves for the snapshots with no current row, so there is nothing to remember.
  trigger("/Engine/Browser/SwitchToSnapshots");
  ASSERT_EQ(tree()->currentIndex(), snapshots);
  // Drops earlier warnings, so that the count of one below belongs to the next command alone.
  log.clear();
  trigger("/Engine/Browser/SwitchToSnapshots");
  EXPECT_EQ(tree()->currentIndex(), snapshots);
  EXPECT_EQ(log.warnings().filter("Switching back from snapshots: No index found to switch to").size(), 1);
}

TEST_F(BrowserCommandsTest, TheFocusFilterRefusesDirectSetsThatMakeNoSense) {
  Property* view = panelProperty("/Engine/Browser/CurrentView");
  struct Case {
    const char* name;
    bool emptyList;
    int proposed;
    bool accepted;
  };
  // An empty list bars view 2 but not the tree. Index 4 is the last one accepted, and 5 and -1
  // fall outside the range.
  const Case cases[] = {
      {"the song list with rows", false, 2, true},
      {"the song list without rows", true, 2, false},
      {"the tree", true, 1, true},
      {"Filter", false, 4, true},
      {"past the list", false, 5, false},
      {"negative", false, -1, false},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    // The list is emptied or read again only where the case before left it otherwise, and the wait
    // below confirms it before the filter is asked.
    if (each.emptyList)
      songs()->resetMediaList();
    else if (songs()->rowCount() == 0)
      controller()->refreshCurrentLocation();
    ASSERT_TRUE(settle([&] { return (songs()->rowCount() == 0) == each.emptyList; }));
    // Starts from 3, which no case proposes, so a refused set shows as an unchanged 3 and an
    // accepted one as a different value.
    link.a->setPropertyState(view, viewProposal(3));
    ASSERT_EQ(currentView(), 3);
    link.a->setPropertyState(view, viewProposal(each.proposed));
    EXPECT_EQ(currentView(), each.accepted ? each.proposed : 3);
  }

  // Changes through the translator are never judged.
  BrowserCurrentViewFilter filter(controller());
  // Asks a filter of its own directly. Index 7 is out of range and would be refused as a direct
  // set, so accepting it shows that the kind of change decides.
  EXPECT_TRUE(filter.filter(Property::Filter::CommandSet, viewProposal(7)));
  // The context object's grab of the focus, a set to 0.
  gui->scriptRoot()->grabCurrentView();
  link.pump();
  EXPECT_EQ(currentView(), 0);
  gui->scriptRoot()->releaseCurrentView();
}

TEST_F(BrowserCommandsTest, TheSongListGivesTheFocusBackWhenItEmpties) {
  // Clicking into the song list takes the focus there.
  setCurrentViewFromEngine(1);
  ASSERT_TRUE(settle([&] { return browser()->currentView() == 1; }, 5000));
  // Sent to the viewport because visualRect gives its rectangle in viewport coordinates.
  QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier,
                    list()->visualRect(songs()->index(1, 0)).center());
  EXPECT_TRUE(settle([&] { return currentView() == 2; }, 5000));
  EXPECT_EQ(engineProperty("/Engine/Browser/CurrentView")->translatorAs<StringListTranslator>()->index(), 2);

  // The list empties before the check after the focus change runs: the tree takes the focus back.
  setCurrentViewFromEngine(1);
  ASSERT_TRUE(settle([&] { return browser()->currentView() == 1; }, 5000));
  setCurrentViewFromEngine(2);
  // Read at once, without settle: waiting would serve events and let the pending check run while
  // the list still has its rows.
  ASSERT_EQ(browser()->currentView(), 2);
  songs()->resetMediaList();
  EXPECT_TRUE(settle([&] { return currentView() == 1 && browser()->currentView() == 1; }, 5000));
}

// Each refusal is set up so that one condition alone stands in the way of the load; an empty
// TrackName means that nothing was loaded.
TEST_F(BrowserCommandsTest, LoadTrackToDeckWritesTheCurrentSongsPathIntoTheDecksTrackName) {
  // Finds a row by file name, so the cases do not depend on the list's order. The slash keeps a
  // longer name with the same ending from matching; -1 means no such row.
  auto rowOf = [&](const QString& name) {
    for (int r = 0; r < songs()->rowCount(); ++r)
      if (songs()->itemAt(r)->song()->path().endsWith("/" + name))
        return r;
    return -1;
  };
  // The metadata thread's report that c.wav could not be read.
  songs()->songMetadataAnalyzed(songs()->itemAt(rowOf("c.wav"))->song(), 1);
  ASSERT_FALSE(songs()->itemAt(rowOf("c.wav"))->metadataValid());

  struct Case {
    const char* name;
    int view;
    std::function<void()> prepare;
    QString loaded;
  };
  const QString b = home + "/Music/b.wav";
  // The case that empties the list comes last, so the failed mark on c.wav, made once above, still
  // stands when its case runs.
  const Case cases[] = {
      {"the tree has the focus", 1, [&] { selectSong(rowOf("b.wav")); }, QString()},
      {"no current row", 2, [&] { list()->selectionModel()->clearCurrentIndex(); }, QString()},
      {"the row's metadata failed", 2, [&] { selectSong(rowOf("c.wav")); }, QString()},
      {"a song", 2, [&] { selectSong(rowOf("b.wav")); }, b},
      {"an empty list", 2,
       [&] {
         selectSong(rowOf("b.wav"));
         songs()->resetMediaList();
       },
       QString()},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    // Cleared on the engine's side and pumped across, so that a path loaded by an earlier case
    // cannot pass for this one's.
    engineProperty("/Engine/Deck2/Deck/TrackName")->stringTranslator()->setString(QString());
    link.pump();
    if (songs()->rowCount() == 0) {
      controller()->refreshCurrentLocation();
      ASSERT_TRUE(settle([&] { return songs()->rowCount() == 3; }));
    }
    setCurrentViewFromEngine(each.view);
    ASSERT_TRUE(settle([&] { return browser()->currentView() == each.view; }, 5000));
    // Runs after the focus has settled, since emptying the list any earlier would send the focus
    // back to the tree.
    each.prepare();
    // No event is served between the preparation and the command: the empty list keeps the focus.
    trigger("/Engine/Deck2/Deck/LoadTrackToDeck");
    EXPECT_EQ(textOf(panelProperty("/Engine/Deck2/Deck/TrackName")), each.loaded);
    EXPECT_EQ(engineText("/Engine/Deck2/Deck/TrackName"), each.loaded) << "the engine has it";
    EXPECT_EQ(engineText("/Engine/Deck1/Deck/TrackName"), QString()) << "other decks stay";
  }
}

// Enter in the song list loads its current song on the deck the skin names; a held Enter once.
TEST_F(BrowserCommandsTest, EnterInTheSongListLoadsOnTheFocusedDeck) {
  setCurrentViewFromEngine(2);
  ASSERT_TRUE(settle([&] { return browser()->currentView() == 2; }, 5000));
  // Sends the key straight to the list, with the auto-repeat flag that a held key would carry.
  // sendEvent delivers before it returns, so the local event is enough.
  const auto enter = [&](bool autoRepeat) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r", autoRepeat);
    QCoreApplication::sendEvent(list(), &press);
    link.pump();
  };
  for (int deck : {3, 1}) {
    SCOPED_TRACE(deck);
    // Deck 3 gets row 1 and deck 1 gets row 2, so a load on the wrong deck or of the former song
    // would not match.
    selectSong(deck == 3 ? 1 : 2);
    const QString song = songs()->itemAt(currentSong())->song()->path();
    // The focused deck counts from 0 while the paths count from 1: deck 3 is set as 2, deck 1 as
    // 0.
    browser()->setFocusedDeck(deck - 1);
    enter(false);
    EXPECT_EQ(engineText("/Engine/Deck" + std::to_string(deck) + "/Deck/TrackName"), song);
  }
  // Deck 1 is still the focused deck after the loop, so a load caused by the repeat would show up
  // here.
  engineProperty("/Engine/Deck1/Deck/TrackName")->stringTranslator()->setString(QString());
  link.pump();
  enter(true);
  EXPECT_EQ(engineText("/Engine/Deck1/Deck/TrackName"), QString()) << "a repeat loads nothing";
  EXPECT_EQ(textOf(panelProperty("/Engine/Deck2/Deck/TrackName")), QString()) << "other decks stay";
}

TEST_F(BrowserCommandsTest, ASkinsLoadButtonGoesOutOnEveryDeckOnceTheSongIsLoadedAndLoadsAgain) {
  // The skin's LOAD button only switches the action on, on the panel's side.
  auto press = [&](int deck) {
    const std::string path = "/Engine/Deck" + std::to_string(deck) + "/Deck/LoadTrackToDeck";
    // The test never switches the action off itself, so the button can go out only through the
    // program's own handling of the load.
    panelProperty(path)->translatorAs<TwoStateTranslator>()->setState(true);
    link.pump();
  };
  auto lit = [&](int deck, bool engineSide) {
    const std::string path = "/Engine/Deck" + std::to_string(deck) + "/Deck/LoadTrackToDeck";
    Property* action = engineSide ? engineProperty(path) : panelProperty(path);
    return action->translatorAs<TwoStateTranslator>()->state();
  };
  setCurrentViewFromEngine(2);
  ASSERT_TRUE(settle([&] { return browser()->currentView() == 2; }, 5000));
  for (int deck = 1; deck <= 4; ++deck) {
    const std::string trackName = "/Engine/Deck" + std::to_string(deck) + "/Deck/TrackName";
    // Two songs in turn on each deck: the second press works only if the first one's action has
    // gone out, and the differing paths show that it loaded anew.
    for (int row : {0, 1}) {
      selectSong(row);
      const QString song = songs()->itemAt(row)->song()->path();
      press(deck);
      EXPECT_TRUE(settle([&] { return engineText(trackName) == song; }, 5000)) << "deck " << deck << " row " << row;
      // Both sides are checked, because the action is switched on at the panel and has to go out
      // there as well as in the engine's map.
      EXPECT_TRUE(settle([&] { return !lit(deck, false); }, 5000)) << "deck " << deck << "'s LOAD goes out";
      EXPECT_TRUE(settle([&] { return !lit(deck, true); }, 5000)) << "and the engine's";
    }
  }
}

}  // namespace
