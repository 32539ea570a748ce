// The song list's header worked with the mouse in a real window: its column menu, the Shift-click
// search marks with their tint and their effect on the search, the Shift-double-click back to the
// stored order, and the header line of the location tree with its pieces on the splitter handle.
#include "BrowserViewsFixture.h"

#include "app/browser/SongListHeader.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>

namespace {

// Works a SongListHeader over the views of the base fixture with mouse and context menu events,
// and judges it by header state, drawn options and the rows a search leaves. Marks and shown
// columns reach the search only when the header hands them over, at a Shift-click or through
// updateSearchColumns, so the order of clicking, hiding and searching decides what a test proves.
// The recording style must be cleared before a repaint whose options are examined. The header is
// built after the base set-up and destroyed before the base tear-down.
class SongListHeaderTest : public BrowserViewsTest {
protected:
  void SetUp() override {
    BrowserViewsTest::SetUp();
    model->setSchemeColors(QColor("#ff0000"), QColor("#00ff00"), QColor(kMarked));
    views->files->setSortingEnabled(true);
    // Switching sorting on makes the view sort by its current indicator at once, so the change to
    // column -1 has to come after it. Each test then starts in the stored order with no indicator.
    views->files->sortByColumn(-1, Qt::AscendingOrder);
    header = std::make_unique<SongListHeader>(views.get());
    header->updateSearchColumns();
  }
  void TearDown() override {
    // The header works on the base fixture's views, so it has to go while they still exist.
    header.reset();
    BrowserViewsTest::TearDown();
  }

  QHeaderView* songHeader() const { return views->files->header(); }
  /// The middle of a column's header section.
  QPoint sectionCentre(int column) const {
    // The viewport position takes scrolling into account, which the plain section position does
    // not. A section at 100 that is 80 wide gives x = 140. A hidden section has size 0 and offers
    // nothing to click.
    return QPoint(songHeader()->sectionViewportPosition(column) + songHeader()->sectionSize(column) / 2,
                  songHeader()->height() / 2);
  }
  void shiftClick(int column) {
    QTest::mouseClick(songHeader()->viewport(), Qt::LeftButton, Qt::ShiftModifier, sectionCentre(column));
  }
  /// A double click as the window system delivers it: press, release, double click, release.
  void shiftDoubleClick(int column, Qt::MouseButton button) {
    QWidget* viewport = songHeader()->viewport();
    // With the left button this first click already toggles the mark, as any Shift-click does. The
    // double click has to undo that for the gesture to leave the marks alone.
    QTest::mouseClick(viewport, button, Qt::ShiftModifier, sectionCentre(column));
    QTest::mouseDClick(viewport, button, Qt::ShiftModifier, sectionCentre(column));
    QTest::mouseRelease(viewport, button, Qt::ShiftModifier, sectionCentre(column));
  }
  /// Opens the column menu as a right click on the header does; the menu shown.
  QMenu* openColumnMenu() {
    // The event is sent directly, with the position both in the viewport and on the screen. Column
    // 0 may be hidden by now; it then counts with width 0, and the menu still has to open.
    QContextMenuEvent event(QContextMenuEvent::Mouse, sectionCentre(0), songHeader()->mapToGlobal(sectionCentre(0)));
    QCoreApplication::sendEvent(songHeader()->viewport(), &event);
    // An EXPECT, because the ASSERT macros return without a value and cannot be used in a function
    // that returns the menu.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return views->menu.isVisible(); }));
    return &views->menu;
  }
  /// Clicks the menu entry of a column.
  void clickEntry(QMenu* menu, int column) {
    // The entries stand in the order of the logical columns, hidden ones included, so the column
    // number is also the position of its entry.
    QAction* entry = menu->actions().at(column);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
    // Waiting for the menu to close keeps the next opening from being mistaken for this one.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !menu->isVisible(); }));
  }
  /// Sets the engine's search term; whether the list then comes to show that many rows, and stays.
  bool finds(const char* term, int rows) {
    // Waits in two steps: first for an idle engine with the wanted count, then for the count to
    // stay. A count merely passed through while the list is filled again, such as 0 right after a
    // reset, is not taken for the result.
    setText("/Engine/Browser/SearchTerm", term);
    return TestSupport::waitUntil([&] { return idleBusy() && model->rowCount() == rows; }, 30000) &&
           TestSupport::holds([&] { return model->rowCount() == rows; });
  }

  static constexpr const char* kMarked = "#ffcc00";
  std::unique_ptr<SongListHeader> header;
};

TEST_F(SongListHeaderTest, TheColumnMenuHidesFifteenColumnsButNeverTheLastOne) {
  QSignalSpy changed(header.get(), &SongListHeader::fileListSectionVisibilityChanged);
  // The guarded pointers turn null when their actions are deleted, which shows that each opening
  // builds its entries anew instead of piling them up.
  QList<QPointer<QAction>> earlier;
  for (int column = 0; column < 15; ++column) {
    QMenu* menu = openColumnMenu();
    ASSERT_EQ(menu->actions().size(), 16);
    for (const QPointer<QAction>& action : earlier)
      EXPECT_TRUE(action.isNull()) << "the actions of an earlier menu are gone";
    earlier.clear();
    for (QAction* action : menu->actions())
      earlier << action;
    EXPECT_EQ(menu->actions().at(column)->text(), model->headerData(column, Qt::Horizontal).toString());
    EXPECT_TRUE(menu->actions().at(column)->isChecked());
    clickEntry(menu, column);
    EXPECT_TRUE(songHeader()->isSectionHidden(column));
    // Each click may report one change only: after column 0 the count is 1, after column 14 it is
    // 15.
    ASSERT_EQ(changed.count(), column + 1);
    EXPECT_EQ(changed.last().first().toInt(), column);
  }
  QMenu* menu = openColumnMenu();
  EXPECT_FALSE(menu->actions().at(0)->isChecked());
  // Column 15 is the only one left on show. Its entry can be clicked, but the section stays and no
  // change is reported, so the count remains 15.
  clickEntry(menu, 15);
  EXPECT_FALSE(songHeader()->isSectionHidden(15)) << "the last visible column stays";
  EXPECT_EQ(changed.count(), 15);
  menu = openColumnMenu();
  EXPECT_TRUE(menu->actions().at(15)->isChecked()) << "the next opening shows the true state";
  clickEntry(menu, 4);
  EXPECT_FALSE(songHeader()->isSectionHidden(4)) << "and a hidden column comes back";
  EXPECT_EQ(changed.count(), 16);
}

TEST_F(SongListHeaderTest, AShiftClickMarksAColumnTintsItsTitleAndSearchesOnlyIt) {
  // Every song's title holds "Title": found while the titles are searched, not in the artists.
  ASSERT_TRUE(finds("title", kSongs));
  shiftClick(MediaItem::ArtistColumn);
  EXPECT_EQ(header->searchColumns(), QSet<int>({MediaItem::ArtistColumn}));
  // The term is the same as before, so the difference between all songs and none comes from the
  // mark alone.
  EXPECT_TRUE(finds("title", 0)) << "only the artists are searched";
  EXPECT_TRUE(finds("3", 1));
  // Drops the options drawn earlier, so that headerOf returns null unless this repaint really
  // draws the section. repaint() paints before it returns, and no waiting is needed.
  style.clear();
  songHeader()->viewport()->repaint();
  ASSERT_NE(style.headerOf(MediaItem::ArtistColumn), nullptr);
  ASSERT_NE(style.headerOf(MediaItem::TitleColumn), nullptr);
  EXPECT_EQ(style.headerOf(MediaItem::ArtistColumn)->palette.color(QPalette::ButtonText), QColor(kMarked));
  EXPECT_NE(style.headerOf(MediaItem::TitleColumn)->palette.color(QPalette::ButtonText), QColor(kMarked));
  EXPECT_EQ(views->files->header()->sortIndicatorSection(), -1) << "a Shift-click does not sort";

  shiftClick(MediaItem::ArtistColumn);
  EXPECT_TRUE(header->searchColumns().isEmpty());
  EXPECT_TRUE(finds("title", kSongs)) << "the shown columns are searched again";
  style.clear();
  songHeader()->viewport()->repaint();
  ASSERT_NE(style.headerOf(MediaItem::ArtistColumn), nullptr);
  EXPECT_NE(style.headerOf(MediaItem::ArtistColumn)->palette.color(QPalette::ButtonText), QColor(kMarked));

  QTest::mouseClick(songHeader()->viewport(), Qt::LeftButton, {}, sectionCentre(MediaItem::TitleColumn));
  EXPECT_EQ(songHeader()->sortIndicatorSection(), MediaItem::TitleColumn) << "a plain click sorts";
  EXPECT_TRUE(header->searchColumns().isEmpty());
}

TEST_F(SongListHeaderTest, WithoutMarksTheColumnsShownAtTheLastHandOverAreSearchedAndMarkedOnesEvenHidden) {
  QMenu* menu = openColumnMenu();
  clickEntry(menu, MediaItem::TitleColumn);
  ASSERT_TRUE(songHeader()->isSectionHidden(MediaItem::TitleColumn));
  // The model still searches the columns handed over last, among them the titles that are now
  // hidden.
  EXPECT_TRUE(finds("title", kSongs)) << "hiding a column alone leaves the search as it was";
  // Marking and unmarking leaves no mark behind but hands the columns over twice, the second time
  // as the columns shown at that moment.
  shiftClick(MediaItem::ArtistColumn);
  shiftClick(MediaItem::ArtistColumn);
  ASSERT_TRUE(header->searchColumns().isEmpty());
  EXPECT_TRUE(finds("title", 0)) << "handed over again, the hidden titles are not searched";

  shiftClick(MediaItem::ArtistColumn);
  menu = openColumnMenu();
  clickEntry(menu, MediaItem::ArtistColumn);
  ASSERT_TRUE(songHeader()->isSectionHidden(MediaItem::ArtistColumn));
  // Hands the columns over once more now that the marked column is hidden; a mark has to outweigh
  // the visibility.
  header->updateSearchColumns();
  EXPECT_TRUE(finds("3", 1)) << "a marked column is searched while hidden";
}

TEST_F(SongListHeaderTest, AShiftClickPastTheLastSectionMarksNothing) {
  // A stretched last section would fill the header to its edge and leave no empty place to click.
  songHeader()->setStretchLastSection(false);
  for (int column = 0; column < 16; ++column)
    songHeader()->resizeSection(column, 20);
  songHeader()->setOffset(0);
  // Measured from the real length, as the style may not allow sections of 20 pixels. If it does,
  // the sections end at 16 * 20 = 320 and the click falls at 360.
  const QPoint beyond(songHeader()->length() + 40, songHeader()->height() / 2);
  ASSERT_EQ(songHeader()->logicalIndexAt(beyond), -1);
  QTest::mouseClick(songHeader()->viewport(), Qt::LeftButton, Qt::ShiftModifier, beyond);
  // The index found there is -1, which must not get into the set: a set that is not empty counts
  // as marks and would replace the shown columns in the search.
  EXPECT_TRUE(header->searchColumns().isEmpty());
  EXPECT_TRUE(finds("title", kSongs)) << "the search still looks into the shown columns";
}

TEST_F(SongListHeaderTest, AShiftDoubleClickShowsTheStoredOrderAndReadsAgainLeavingTheMark) {
  struct Case {
    const char* name;
    Qt::MouseButton button;
    QSet<int> marksBefore;
  };
  const Case cases[] = {
      {"left button, no mark", Qt::LeftButton, {}},
      {"left button on a marked column", Qt::LeftButton, {MediaItem::ArtistColumn}},
      {"right button", Qt::RightButton, {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // The cases share one header. The second adds the mark and ends with it, so the third has to
    // take it off again; a click in each round would toggle it wrongly.
    if (header->searchColumns() != test.marksBefore)
      shiftClick(MediaItem::ArtistColumn);
    ASSERT_EQ(header->searchColumns(), test.marksBefore);
    views->files->sortByColumn(MediaItem::TitleColumn, Qt::DescendingOrder);
    // Waits until the descending order is really on show, so that the double click has a sorting
    // to undo.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model->itemAt(0)->song()->title() == "Title 5"; }));
    const int reloads = views->reloads;
    shiftDoubleClick(MediaItem::ArtistColumn, test.button);
    EXPECT_EQ(songHeader()->sortIndicatorSection(), -1);
    EXPECT_EQ(songHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
    EXPECT_EQ(views->reloads, reloads + 1) << "the location is read again";
    EXPECT_EQ(header->searchColumns(), test.marksBefore) << "the mark ends as it was";
  }
}

TEST_F(SongListHeaderTest, TheLocationHeaderLineFollowsTheSongHeaderAndIsDrawnOnTheSplitterHandle) {
  // Two heights show that the line follows each change and not just the first. The second, 44,
  // stays in force and is what the drawing checks below count on.
  for (int height : {31, 44}) {
    SCOPED_TRACE(height);
    songHeader()->setFixedHeight(height);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return views->header->height() == height; }));
    EXPECT_EQ(views->holder->height(), height);
  }
  for (int width : {300, 420}) {
    SCOPED_TRACE(width);
    // The two sizes and the handle add up to the splitter's width, so it has no reason to rescale
    // them. In a splitter 1000 wide with a handle of 4, a width of 300 leaves 696.
    views->splitter.setSizes({width, views->splitter.width() - views->splitter.handleWidth() - width});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return views->location->width() == width; }));
    EXPECT_EQ(views->header->width(), width + views->splitter.handleWidth()) << "the line reaches over the handle";
  }

  QPalette colours = views->splitter.palette();
  // Two colours that differ clearly let a single pixel tell the header line's part of the handle
  // from the part below.
  colours.setColor(QPalette::Base, QColor("#123456"));
  colours.setColor(QPalette::Window, QColor("#654321"));
  views->splitter.setPalette(colours);
  // Handle 1 lies between the first and the second widget; Qt keeps handle 0 hidden.
  QSplitterHandle* handle = views->splitter.handle(1);
  for (bool listShown : {true, false}) {
    SCOPED_TRACE(listShown);
    views->files->setVisible(listShown);
    style.clear();
    const QImage picture = handle->grab().toImage();
    QVector<QStyleOptionHeader> pieces;
    // Picks out the piece by its shape, one pixel wide and as high as the header, since the style
    // records every section background it is asked for. It is expected only while the song list is
    // shown.
    for (const QStyleOptionHeader& section : style.sections)
      if (section.rect == QRect(0, 0, 1, 44))
        pieces << section;
    ASSERT_EQ(pieces.size(), listShown ? 1 : 0);
    if (listShown) {
      EXPECT_EQ(pieces.first().section, 1);
      EXPECT_EQ(pieces.first().position, QStyleOptionHeader::Middle);
      EXPECT_TRUE(pieces.first().state & QStyle::State_Horizontal);
      EXPECT_TRUE(pieces.first().state & QStyle::State_Raised);
    }
    // The rightmost column is clear of the one-pixel piece at the left edge. The header line
    // covers the rows 0 to 43, so row 20 lies inside it and row 44 is the first one below.
    const int last = picture.width() - 1;
    EXPECT_EQ(picture.pixelColor(last, 20), QColor("#123456")) << "the header line's part";
    EXPECT_EQ(picture.pixelColor(last, 44), QColor("#654321")) << "below it";
  }
}

}  // namespace
