// The browser controller's views as the song list's header and the item delegate reach them
// through the controller: the header line above the location tree following the song list's
// header, a Shift-double-click reading the current location again, a column hidden through the
// column menu announced by the controller, the current crate drawn as kept, and the BPM cell of the
// song in analysis drawn as the analysis share.

#include "BrowserControllerFixture.h"
#include "RecordingStyle.h"

#include "app/browser/SongListHeader.h"
#include "app/browser/VelkBrowserItemDelegate.h"

#include <QHeaderView>
#include <QSignalSpy>

namespace {

class BrowserControllerViewsTest : public BrowserControllerTest {
protected:
  void SetUp() override {
    BrowserControllerTest::SetUp();
    makeControllerOverLibrary();
    // As the browser's item gives the skin's style to the browser's widget and every widget in it.
    controller->setStyle(&style);
    for (QWidget* widget : controller->findChildren<QWidget*>())
      widget->setStyle(&style);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(gui.get(), 10000));
  }
  void TearDown() override {
    // The style goes before the widgets it draws.
    controller.reset();
    BrowserControllerTest::TearDown();
  }
  QHeaderView* songHeader() { return controller->fileListView()->header(); }
  /// Shows the folder in the song list and waits until its rows are there.
  void list(const QString& path, int rows) {
    go(row(path));
    ASSERT_TRUE(settle([&] { return controller->tableModel()->rowCount() == rows && engineBusy() == 0; }));
  }
  void repaint(QTreeView* view) {
    style.clear();
    view->viewport()->repaint();
  }

  RecordingStyle style;
};

TEST_F(BrowserControllerViewsTest, BothViewsDrawThroughTheOneDelegate) {
  VelkBrowserItemDelegate* delegate = controller->itemDelegate();
  ASSERT_NE(delegate, nullptr);
  EXPECT_EQ(controller->locationView()->itemDelegate(), delegate);
  EXPECT_EQ(controller->fileListView()->itemDelegate(), delegate);

  // The crate left for another root is the current one: the tree draws it as kept, unselected.
  const QModelIndex crate = row("/Crates/A");
  go(crate);
  go(row("/Database/"));
  ASSERT_EQ(QModelIndex(controller->currentCrateMark()), crate);
  ASSERT_FALSE(controller->locationView()->selectionModel()->isSelected(crate));
  repaint(controller->locationView());
  const QStyleOptionViewItem* kept = style.cellOf(crate);
  ASSERT_NE(kept, nullptr);
  EXPECT_TRUE(kept->state & QStyle::State_Selected);
  const QStyleOptionViewItem* other = style.cellOf(rootRow("/Crates/"));
  ASSERT_NE(other, nullptr);
  EXPECT_FALSE(other->state & QStyle::State_Selected);

  // The song in analysis shows the share its analysis reported in its BPM cell.
  list("/PlayLists/Mix", 1);
  const SongPtr song = controller->tableModel()->itemAt(0)->song();
  // The BPM column in sight.
  for (int column = 0; column < MediaItem::BpmColumn; ++column)
    controller->fileListView()->header()->resizeSection(column, 20);
  controller->songAnalyzeStarted(song);
  controller->vkdProgress(40.0f);
  repaint(controller->fileListView());
  ASSERT_EQ(style.bars.size(), 1);
  EXPECT_EQ(style.bars.first().progress, 40);
  EXPECT_EQ(style.bars.first().rect,
            controller->fileListView()->visualRect(controller->tableModel()->index(0, MediaItem::BpmColumn)));
}

TEST_F(BrowserControllerViewsTest, TheSongListHeaderWorksTheControllersViews) {
  // The line above the tree is as high as the song list's header.
  for (int height : {31, 44}) {
    songHeader()->setFixedHeight(height);
    ASSERT_TRUE(settle([&] { return controller->locationHeader()->height() == height; })) << height;
    EXPECT_EQ(controller->locationHeaderHolder()->height(), height);
  }

  // A Shift-double-click shows the stored order and reads the current location again.
  list("/Database/F", 3);
  songHeader()->setSortIndicator(MediaItem::ArtistColumn, Qt::DescendingOrder);
  const int& reads = countReports(controller->tableModel(), &VelkAudioDataTableModel::songsArrived);
  QWidget* viewport = songHeader()->viewport();
  const QPoint artist(songHeader()->sectionViewportPosition(MediaItem::ArtistColumn) + 5, songHeader()->height() / 2);
  QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, artist);
  QTest::mouseDClick(viewport, Qt::LeftButton, Qt::ShiftModifier, artist);
  QTest::mouseRelease(viewport, Qt::LeftButton, Qt::ShiftModifier, artist);
  EXPECT_EQ(songHeader()->sortIndicatorSection(), -1);
  EXPECT_TRUE(settle([&] { return reads > 0; })) << "the folder is read again";
  EXPECT_TRUE(controller->songListHeader()->searchColumns().isEmpty());

  // A column hidden through the column menu is announced by the controller, for the skin's item.
  QSignalSpy hidden(controller.get(), &VelkBrowserController::fileListSectionVisibilityChanged);
  controller->songListHeader()->audioDataHeaderContextMenu(QPoint());
  ASSERT_EQ(controller->songListHeader()->columnActions().size(), 16);
  controller->songListHeader()->columnActions().at(MediaItem::GenreColumn)->trigger();
  controller->contextMenu()->hide();
  EXPECT_TRUE(songHeader()->isSectionHidden(MediaItem::GenreColumn));
  ASSERT_EQ(hidden.size(), 1);
  EXPECT_EQ(hidden[0][0].toInt(), int(MediaItem::GenreColumn));
}

}  // namespace
