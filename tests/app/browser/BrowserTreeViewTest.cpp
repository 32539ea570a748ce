// The browser's tree view in a real window under Xvfb, driven by real mouse events: on the song list
// of a real "Velk.db" folder, resize grips in the rows, the column lines, the one-row drag
// selection, Shift double clicks and the hover signal below the rows; on rows of files that can be
// dragged and removed, removal requests, and drags whose picture comes from a QML item in a real Qt
// Quick window, or from the painted label when there is no item or its picture never comes.
#include "SongListFixture.h"
#include "app/browser/VelkTreeView.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDrag>
#include <QHeaderView>
#include <QMimeData>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickRenderControl>
#include <QQuickView>
#include <QQuickWindow>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>

namespace {

using TestSupport::waitUntil;

/// Rows of files as the song list shows them: each row's file is its drag URL, and removing the
/// selected rows takes them out, as the song list's model does.
class FileRows : public QStandardItemModel {
  Q_OBJECT
public:
  FileRows(int rows, int columns) : QStandardItemModel(rows, columns) {
    for (int row = 0; row < rows; ++row)
      setItem(row, 0, new QStandardItem(QStringLiteral("/music/song %1.mp3").arg(row)));
  }
  QMimeData* mimeData(const QModelIndexList& indexes) const override {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    if (withUrls) {
      for (const QModelIndex& index : indexes)
        urls << QUrl::fromLocalFile(this->index(index.row(), 0).data().toString());
    }
    data->setUrls(urls);
    return data;
  }
  bool withUrls = true;

public slots:
  void removeSelectedIndexes(QItemSelectionModel* selection) {
    QList<int> rows;
    for (const QModelIndex& index : selection->selectedIndexes())
      if (!rows.contains(index.row()))
        rows << index.row();
    std::sort(rows.rbegin(), rows.rend());
    for (int row : rows)
      removeRow(row);
  }
};

/// A tree view set up as the browser sets up the song list's, over rows, in a real window; and the
/// mouse and the picture of its viewport.
template <class Base>
class ViewFixture : public Base {
protected:
  void showList(QAbstractItemModel* rows) {
    owned = std::make_unique<VelkTreeView>();
    list = owned.get();
    list->setModel(rows);
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The browser filters the song list's viewport through the view.
    list->viewport()->installEventFilter(list);
    for (int column = 0; column < rows->columnCount(); ++column)
      list->header()->resizeSection(column, 100);
    list->resize(800, 400);
    list->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list));
  }
  QWidget* viewport() const { return list->viewport(); }
  /// The middle of a row's cell in the viewport.
  QPoint cell(int row, int column) const { return list->visualRect(list->model()->index(row, column)).center(); }
  QModelIndex at(int row, int column) const { return list->model()->index(row, column); }
  /// A mouse move with buttons held, which QTest does not send to widgets.
  void move(QWidget* target, const QPoint& pos, Qt::MouseButtons buttons) {
    QMouseEvent event(QEvent::MouseMove, pos, target->mapToGlobal(pos), Qt::NoButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
  }
  /// The x positions of the viewport's line-coloured pixels in the empty area below the rows.
  QList<int> linesBelowTheRows() {
    const QImage image = viewport()->grab().toImage();
    const int y = viewport()->height() - 5;
    const QRgb line = list->palette().color(QPalette::Window).rgb();
    QList<int> xs;
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) == line)
        xs << x;
    return xs;
  }
  /// The left edges of the visible columns but the first, within the viewport.
  QList<int> expectedLines() {
    QList<int> xs;
    for (int logical = 0; logical < list->header()->count(); ++logical)
      if (!list->header()->isSectionHidden(logical) && list->header()->visualIndex(logical) > 0) {
        const int x = list->header()->sectionViewportPosition(logical);
        if (x >= 0 && x < viewport()->width())
          xs << x;
      }
    std::sort(xs.begin(), xs.end());
    return xs;
  }

  std::unique_ptr<VelkTreeView> owned;
  VelkTreeView* list = nullptr;
};

/// The view on the song list of a database folder of six songs.
class TreeViewTest : public ViewFixture<SongListTest> {
protected:
  void SetUp() override {
    SongListTest::SetUp();
    databaseFolder("/Database/All", 6);
    show("/Database/All");
    ASSERT_TRUE(waitUntilRead());
    showList(model.get());
  }
  void TearDown() override {
    owned.reset();
    SongListTest::TearDown();
  }
};

/// The view on rows of files that can be dragged and removed.
class FileRowsTest : public ViewFixture<::testing::Test> {
protected:
  void SetUp() override { showList(model.get()); }
  std::unique_ptr<FileRows> model = std::make_unique<FileRows>(6, 5);
};

TEST_F(TreeViewTest, APressBesideAColumnBoundaryResizesTheColumn) {
  const int boundary = list->header()->sectionViewportPosition(2);
  const QPoint grip(boundary - 2, cell(2, 1).y());
  move(viewport(), grip, Qt::NoButton);
  EXPECT_EQ(list->header()->cursor().shape(), Qt::SplitHCursor);
  EXPECT_EQ(list->cursor().shape(), Qt::SplitHCursor);

  QTest::mousePress(viewport(), Qt::LeftButton, Qt::NoModifier, grip);
  move(viewport(), grip + QPoint(40, 30), Qt::LeftButton);
  move(viewport(), grip + QPoint(60, 60), Qt::LeftButton);
  QTest::mouseRelease(viewport(), Qt::LeftButton, Qt::NoModifier, grip + QPoint(60, 60));
  EXPECT_EQ(list->header()->sectionSize(1), 160);
  EXPECT_EQ(list->header()->sectionSize(2), 100);
  EXPECT_FALSE(list->selectionModel()->hasSelection()) << "the press went to the header";

  // Released, the next press in the middle of a cell selects its row.
  QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, cell(3, 2));
  EXPECT_TRUE(list->selectionModel()->isSelected(at(3, 2)));
  EXPECT_EQ(list->header()->sectionSize(1), 160);
}

TEST_F(TreeViewTest, LinesPartTheVisibleColumnsWhereverTheyAre) {
  EXPECT_EQ(linesBelowTheRows(), (QList<int>{100, 200, 300, 400, 500, 600, 700}));

  list->header()->hideSection(3);
  list->header()->moveSection(list->header()->visualIndex(2), 0);
  QTest::qWait(0);
  EXPECT_EQ(linesBelowTheRows(), expectedLines());
  EXPECT_EQ(linesBelowTheRows(), (QList<int>{100, 200, 300, 400, 500, 600, 700}))
      << "the first column and the hidden one have none";

  for (int column = 0; column < list->header()->count(); ++column)
    list->header()->resizeSection(column, 300);
  ASSERT_TRUE(waitUntil([&] { return list->horizontalScrollBar()->maximum() >= 130; }));
  list->horizontalScrollBar()->setValue(130);
  ASSERT_TRUE(waitUntil([&] { return linesBelowTheRows() == expectedLines(); }))
      << linesBelowTheRows().size() << " lines";
  EXPECT_EQ(list->horizontalScrollBar()->value(), 130);
}

TEST_F(TreeViewTest, TheCornerIsDrawnInTheBaseColour) {
  // Too small for its rows and columns, the view shows both scroll bars.
  list->resize(300, 100);
  ASSERT_TRUE(waitUntil([&] { return list->cornerWidget()->isVisible() && !list->cornerWidget()->size().isEmpty(); }));
  const QImage corner = list->grab(list->cornerWidget()->geometry()).toImage();
  EXPECT_EQ(corner.pixel(corner.rect().center()), list->palette().color(QPalette::Base).rgb());
}

TEST_F(FileRowsTest, ARemovalRequestTakesTheSelectionOrElseTheCurrentRow) {
  list->selectionModel()->setCurrentIndex(at(2, 0), QItemSelectionModel::NoUpdate);
  ASSERT_FALSE(list->selectionModel()->hasSelection());
  list->removeSelectedIndexes();
  ASSERT_EQ(model->rowCount(), 5);
  EXPECT_EQ(at(2, 0).data().toString(), "/music/song 3.mp3");

  list->selectionModel()->setCurrentIndex(at(0, 0), QItemSelectionModel::NoUpdate);
  list->selectionModel()->select(at(4, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  list->removeSelectedIndexes();
  ASSERT_EQ(model->rowCount(), 4);
  EXPECT_EQ(at(0, 0).data().toString(), "/music/song 0.mp3");
}

TEST_F(TreeViewTest, PressAndDragMovesAOneRowSelection) {
  QTest::mousePress(viewport(), Qt::LeftButton, Qt::NoModifier, cell(1, 0));
  move(viewport(), cell(2, 0), Qt::LeftButton);
  move(viewport(), cell(3, 0), Qt::LeftButton);
  EXPECT_TRUE(list->selectionModel()->isSelected(at(3, 0)));
  EXPECT_FALSE(list->selectionModel()->isSelected(at(2, 0))) << "the selection left the row behind";
  QTest::mouseRelease(viewport(), Qt::LeftButton, Qt::NoModifier, cell(3, 0));
}

TEST_F(TreeViewTest, AShiftDoubleClickIsSignalledAndStillADoubleClick) {
  QSignalSpy shift(list, &VelkTreeView::shiftDoubleClicked);
  QSignalSpy doubled(list, &QAbstractItemView::doubleClicked);
  // The window system turns the second press of a double click into the double-click event.
  QTest::mouseClick(viewport(), Qt::LeftButton, Qt::ShiftModifier, cell(1, 0));
  QTest::mouseDClick(viewport(), Qt::LeftButton, Qt::ShiftModifier, cell(1, 0));
  EXPECT_EQ(shift.size(), 1);
  EXPECT_EQ(doubled.size(), 1);
  QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, cell(2, 0));
  QTest::mouseDClick(viewport(), Qt::LeftButton, Qt::NoModifier, cell(2, 0));
  EXPECT_EQ(shift.size(), 1);
  EXPECT_EQ(doubled.size(), 2);
}

TEST_F(TreeViewTest, MovingBelowTheRowsEntersNoItem) {
  QSignalSpy entered(list, &QAbstractItemView::entered);
  move(viewport(), cell(5, 0), Qt::NoButton);
  const QPoint below(cell(5, 0).x(), viewport()->height() - 10);
  move(viewport(), below, Qt::NoButton);
  move(viewport(), below + QPoint(0, 2), Qt::NoButton);
  ASSERT_EQ(entered.size(), 3);
  EXPECT_TRUE(entered[0][0].value<QModelIndex>().isValid());
  EXPECT_FALSE(entered[1][0].value<QModelIndex>().isValid());
  EXPECT_FALSE(entered[2][0].value<QModelIndex>().isValid());
}

// ---- Drags ----------------------------------------------------------------------------------------

/// Renders nothing unless told, for a scene whose window is the shown one given.
class HeldRendering : public QQuickRenderControl {
public:
  explicit HeldRendering(QWindow* shown) : _shown(shown) {}
  QWindow* renderWindow(QPoint* offset) override {
    if (offset)
      *offset = QPoint();
    return _shown;
  }

private:
  QWindow* _shown;
};

/// What a drag showed while it ran.
struct SeenDrag {
  bool started = false;
  QImage picture;
  QPoint hotSpot;
  QString itemText;
};

class TreeViewDragTest : public FileRowsTest {
protected:
  /// A QML item like the skin's drag item, in a real Qt Quick window at pos.
  QQuickItem* dragItem(const QPoint& pos = QPoint(0, 0)) {
    quick = std::make_unique<QQuickView>();
    QQmlComponent component(quick->engine());
    component.setData(
        "import QtQuick 2.0\nRectangle { width: 280; height: 50; color: 'gold'; property string text;"
        " Text { text: parent.text } }",
        QUrl());
    auto* item = qobject_cast<QQuickItem*>(component.create());
    EXPECT_TRUE(item) << component.errorString().toStdString();
    // A created object belongs to its creator, and a visual parent does not delete it: the scene
    // owns it, as the skin's scene owns its drag item, so it goes with the window.
    item->setParent(quick->contentItem());
    item->setParentItem(quick->contentItem());
    quick->resize(280, 50);
    quick->setPosition(pos);
    quick->show();
    return item;
  }
  /// Selects rows and drags them with the mouse; seen is filled inside the drag, which then ends.
  SeenDrag dragRows(const QList<int>& rows, const std::function<void()>& duringDrag = {}) {
    list->setDragEnabled(true);
    list->selectionModel()->clearSelection();
    for (int row : rows)
      list->selectionModel()->select(at(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    SeenDrag seen;
    // Looks for the drag from inside its event loop (the drag picture's wait runs one before it).
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      auto* drag = list->findChild<QDrag*>();
      if (!drag || seen.started)
        return;
      seen.started = true;
      seen.picture = drag->pixmap().toImage();
      seen.hotSpot = drag->hotSpot();
      if (list->dragItem())
        seen.itemText = list->dragItem()->property("text").toString();
      if (duringDrag)
        duringDrag();
      QDrag::cancel();
    });
    watch.start();
    const QPoint start = cell(rows.first(), 0);
    QTest::mousePress(viewport(), Qt::LeftButton, Qt::NoModifier, start);
    // The first move makes the press a drag, the second one, far enough, starts it.
    move(viewport(), start + QPoint(2, 0), Qt::LeftButton);
    move(viewport(), start + QPoint(QApplication::startDragDistance() + 20, 0), Qt::LeftButton);
    QTest::mouseRelease(viewport(), Qt::LeftButton, Qt::NoModifier, start);
    watch.stop();
    QApplication::processEvents();
    for (QDrag* drag : list->findChildren<QDrag*>())
      delete drag;
    return seen;
  }

  std::unique_ptr<QQuickView> quick;
};

TEST_F(TreeViewDragTest, TheDragItemShowsTheFirstFileAndMore) {
  list->setDragItem(dragItem());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(quick.get()));
  const SeenDrag three = dragRows({1, 2, 4});
  ASSERT_TRUE(three.started);
  EXPECT_EQ(three.itemText, "/music/song 1.mp3\n...");
  EXPECT_EQ(three.picture.size(), QSize(280, 50));
  EXPECT_EQ(three.hotSpot, QPoint(140, 50));
  EXPECT_EQ(three.picture.pixel(270, 45), QColor("gold").rgb()) << "the item's own picture";

  const SeenDrag one = dragRows({3});
  ASSERT_TRUE(one.started);
  EXPECT_EQ(one.itemText, "/music/song 3.mp3");
}

TEST_F(TreeViewDragTest, RowsWithoutFilesStartNoDrag) {
  list->setDragItem(dragItem());
  model->withUrls = false;
  EXPECT_FALSE(dragRows({1}).started);
}

TEST_F(TreeViewDragTest, ASecondDragCannotStartWhileOneRuns) {
  VelkTreeView other;
  FileRows otherRows(3, 1);
  other.setModel(&otherRows);
  other.setDragEnabled(true);
  other.resize(300, 200);
  other.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
  bool secondStarted = false;
  const SeenDrag first = dragRows({1}, [&] {
    other.selectionModel()->select(otherRows.index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const QPoint start = other.visualRect(otherRows.index(0, 0)).center();
    QTest::mousePress(other.viewport(), Qt::LeftButton, Qt::NoModifier, start);
    move(other.viewport(), start + QPoint(2, 0), Qt::LeftButton);
    move(other.viewport(), start + QPoint(QApplication::startDragDistance() + 20, 0), Qt::LeftButton);
    secondStarted = other.findChild<QDrag*>() != nullptr;
    QTest::mouseRelease(other.viewport(), Qt::LeftButton, Qt::NoModifier, start);
  });
  EXPECT_TRUE(first.started);
  EXPECT_FALSE(secondStarted);
  // Over, the next drag starts.
  EXPECT_TRUE(dragRows({2}).started);
}

TEST_F(TreeViewDragTest, WithoutAPictureOfTheItemTheDragShowsThePaintedLabel) {
  // Before the skin set an item.
  const SeenDrag bare = dragRows({1, 2});
  ASSERT_TRUE(bare.started);
  EXPECT_EQ(bare.picture, list->paintedDragLabel("/music/song 1.mp3\n...").toImage());

  // An item of a scene that is never rendered (a shown window stands for it) never gives its
  // picture.
  QWindow shown;
  shown.resize(50, 50);
  shown.show();
  HeldRendering control(&shown);
  QQuickWindow scene(&control);
  QQmlEngine engine;
  QQmlComponent component(&engine);
  component.setData("import QtQuick 2.0\nItem { width: 280; height: 50; property string text }", QUrl());
  std::unique_ptr<QQuickItem> never(qobject_cast<QQuickItem*>(component.create()));
  ASSERT_TRUE(never);
  never->setParentItem(scene.contentItem());
  list->setDragItem(never.get());
  const SeenDrag unseen = dragRows({3});
  ASSERT_TRUE(unseen.started);
  EXPECT_EQ(unseen.itemText, "/music/song 3.mp3");
  EXPECT_EQ(unseen.picture, list->paintedDragLabel("/music/song 3.mp3").toImage());
}

}  // namespace

#include "BrowserTreeViewTest.moc"
