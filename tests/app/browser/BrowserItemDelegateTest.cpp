// The browser's item delegate in both views of a real window: the highlight colours of current,
// selected and retained rows as the style is asked to draw them, the BPM cell of the song in
// analysis as a progress bar, and the line editors a double click opens, typed into and committed
// with real key events.
#include "BrowserViewsFixture.h"

#include "app/browser/VelkBrowserItemDelegate.h"
#include "app/panel/VelkKeyboardHandler.h"
#include "common/keyboard/KeyboardHandler.h"
#include "fakes/WarningCapture.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <cmath>

namespace {

class BrowserItemDelegateTest : public BrowserViewsTest {
protected:
  void SetUp() override {
    BrowserViewsTest::SetUp();
    qRegisterMetaType<MediaItem*>();
    // Each colour distinct, so a wrong pick shows.
    for (const auto& [path, value] : kColours)
      schemeColour(path, value);
    delegate = std::make_unique<VelkBrowserItemDelegate>(root.get(), views.get());
    views->files->setItemDelegate(delegate.get());
    views->location->setItemDelegate(delegate.get());
    QPalette palette = views->splitter.palette();
    palette.setColor(QPalette::AlternateBase, QColor("#0a0b0c"));
    palette.setColor(QPalette::Base, QColor("#1a1b1c"));
    views->splitter.setPalette(palette);
  }
  void TearDown() override {
    views->files->setItemDelegate(nullptr);
    views->location->setItemDelegate(nullptr);
    delegate.reset();
    BrowserViewsTest::TearDown();
  }

  /// Draws the view again at once and hands over what the style was asked to draw.
  void repaint(QTreeView* view) {
    style.clear();
    view->viewport()->repaint();
  }
  bool captureEnabled() const { return services.keyboard->keyboardHandler()->captureEnabled(); }
  /// Opens the cell's editor with a double click, as the user does; null when none opens.
  QLineEdit* openEditor(const QModelIndex& index) {
    QTreeView* files = views->files;
    files->scrollTo(index);
    QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, files->visualRect(index).center());
    QTest::mouseDClick(files->viewport(), Qt::LeftButton, {}, files->visualRect(index).center());
    QCoreApplication::processEvents();
    return openEditor();
  }
  /// The list's open editor; null when none is.
  QLineEdit* openEditor() const {
    for (QLineEdit* editor : views->files->viewport()->findChildren<QLineEdit*>())
      if (editor->isVisible())
        return editor;
    return nullptr;
  }
  /// Whether every editor of the list closes and goes. An editor is deleted later, by the event
  /// loop, which qWaitFor runs as the program's loop would.
  bool editorCloses() const {
    return QTest::qWaitFor([&] { return views->files->viewport()->findChildren<QLineEdit*>().isEmpty(); }, 10000);
  }
  /// Replaces the editor's text by typing, as the user does.
  static void type(QLineEdit* editor, const QString& text) {
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClicks(editor, text);
  }

  static constexpr std::pair<const char*, const char*> kColours[] = {
      {"/Scheme/Highlight", "#101010"},
      {"/Scheme/Browser/InactiveHighlight", "#202020"},
      {"/Scheme/Browser/HighlightedText", "#303030"},
      {"/Scheme/Browser/Current", "#404040"},
      {"/Scheme/Browser/InactiveCurrent", "#505050"},
      {"/Scheme/Browser/CurrentText", "#606060"},
      {"/Scheme/Browser/Retained", "#707070"},
      {"/Scheme/Browser/InactiveRetained", "#808080"},
      {"/Scheme/Browser/RetainedText", "#909090"},
  };

  std::unique_ptr<VelkBrowserItemDelegate> delegate;
};

TEST_F(BrowserItemDelegateTest, EachCellIsDrawnInTheColoursOfItsRowsState) {
  enum View { Songs, Tree };
  struct Case {
    const char* name;
    View view;
    int focus;  // the index of "/Engine/Browser/CurrentView"
    int current;
    QList<int> selected;
    int probed;
    const char* highlight;  // null: the view's own palette stays
    const char* highlightedText;
    bool drawnSelected;
  };
  const std::vector<Case> cases = {
      {"the current song, not selected: no highlight", Songs, 2, 1, {2}, 1, nullptr, nullptr, false},
      {"the current song, selected", Songs, 2, 1, {1, 2}, 1, "#404040", "#606060", true},
      {"another selected song", Songs, 2, 1, {1, 2}, 2, "#101010", "#303030", true},
      {"the tree focused: the current selected song", Songs, 1, 1, {1, 2}, 1, "#505050", "#606060", true},
      {"the tree focused: another selected song", Songs, 1, 1, {1, 2}, 2, "#202020", "#303030", true},
      {"nothing focused: the Inactive variant", Songs, 0, 1, {1, 2}, 2, "#202020", "#303030", true},
      {"the current crate, not selected, tree focused", Tree, 1, 0, {0}, 1, "#707070", "#909090", true},
      {"the current playlist, list focused", Tree, 2, 0, {0}, 2, "#808080", "#909090", true},
      {"the current playlist, selected and current", Tree, 1, 2, {2}, 2, "#404040", "#606060", true},
  };
  views->crateMark = tree.index(1, 0);
  views->playlistMark = tree.index(2, 0);
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    setCurrentView(test.focus);
    QTreeView* view = test.view == Songs ? views->files : views->location;
    QAbstractItemModel* shown = view->model();
    QItemSelectionModel* selection = view->selectionModel();
    selection->clear();
    for (int row : test.selected)
      selection->select(shown->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection->setCurrentIndex(shown->index(test.current, 0), QItemSelectionModel::NoUpdate);
    // With the keyboard focus the view asks for a focus frame on its current row.
    view->setFocus();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return view->hasFocus(); }));
    repaint(view);
    // Every cell of the row, whichever column.
    const int columns = test.view == Songs ? 2 : 1;
    for (int column = 0; column < columns; ++column) {
      const QStyleOptionViewItem* cell = style.cellOf(shown->index(test.probed, column));
      ASSERT_NE(cell, nullptr);
      if (test.highlight) {
        EXPECT_EQ(cell->palette.color(QPalette::Highlight), QColor(test.highlight));
        EXPECT_EQ(cell->palette.color(QPalette::Inactive, QPalette::Highlight), QColor(test.highlight));
        EXPECT_EQ(cell->palette.color(QPalette::HighlightedText), QColor(test.highlightedText));
      } else {
        EXPECT_EQ(cell->palette.color(QPalette::Highlight), view->palette().color(QPalette::Highlight));
      }
      EXPECT_EQ(bool(cell->state & QStyle::State_Selected), test.drawnSelected);
      if (!test.selected.contains(test.probed)) {
        EXPECT_FALSE(cell->state & QStyle::State_HasFocus) << "no focus frame on an unselected current or retained row";
      }
    }
  }
}

TEST_F(BrowserItemDelegateTest, TheBpmCellOfTheSongInAnalysisIsAProgressBarAtTheAnalysisShare) {
  struct Case {
    float percent;
    int progress;
    const char* text;
  };
  const Case cases[] = {{42.9f, 42, "42%"}, {130.7f, 100, "100%"}, {-1.0f, 0, "0%"}, {std::nanf(""), 0, "0%"}};
  views->analysed = locationOf(3);
  for (const Case& test : cases) {
    SCOPED_TRACE(test.percent);
    views->percent = test.percent;
    repaint(views->files);
    ASSERT_EQ(style.bars.size(), 1) << "one bar, in one cell";
    const QStyleOptionProgressBar& bar = style.bars.first();
    EXPECT_EQ(bar.rect, views->files->visualRect(song(3, MediaItem::BpmColumn)));
    EXPECT_EQ(bar.progress, test.progress);
    EXPECT_EQ(bar.text, QString::fromLatin1(test.text));
    EXPECT_EQ(bar.minimum, 0);
    EXPECT_EQ(bar.maximum, 100);
    EXPECT_FALSE(bar.textVisible);
    EXPECT_EQ(style.cellOf(song(3, MediaItem::BpmColumn)), nullptr) << "the bar stands instead of the text";
    EXPECT_NE(style.cellOf(song(3, MediaItem::TitleColumn)), nullptr);
    EXPECT_NE(style.cellOf(song(2, MediaItem::BpmColumn)), nullptr);
  }
  views->analysed.clear();
  repaint(views->files);
  EXPECT_TRUE(style.bars.isEmpty()) << "no song in analysis";
}

TEST_F(BrowserItemDelegateTest, EditorsWriteWhatTheirColumnsValidatorAccepts) {
  struct Case {
    int column;
    const char* typed;
    const char* shown;  // the editor's text after typing
    bool written;
    bool byMove;  // committed by a move of the current row, else by Return
  };
  const Case cases[] = {
      {MediaItem::BpmColumn, "128.00", "128.00", true, false},
      {MediaItem::BpmColumn, ".5", ".5", true, false},
      {MediaItem::BpmColumn, "99.9", "99.9", true, true},
      {MediaItem::BpmColumn, "128", "128", false, true},
      {MediaItem::BpmColumn, "128.", "128.", false, true},
      {MediaItem::YearColumn, "1999", "1999", true, false},
      {MediaItem::YearColumn, "", "", true, false},
      {MediaItem::YearColumn, "19995", "1999", true, false},
      {MediaItem::ArtistColumn, "Someone", "Someone", true, true},
  };
  QSignalSpy edited(model.get(), &VelkAudioDataTableModel::itemEdited);
  int row = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE(QStringLiteral("column %1, typed \"%2\"").arg(test.column).arg(test.typed).toStdString());
    row = (row + 1) % kSongs;
    const QModelIndex cell = song(row, test.column);
    const QString before = cell.data().toString();
    setCurrentView(2);
    QLineEdit* editor = openEditor(cell);
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(captureEnabled()) << "the keyboard state \"All\" is raised while the editor is open";
    type(editor, QString::fromLatin1(test.typed));
    EXPECT_EQ(editor->text(), QString::fromLatin1(test.shown));
    WarningCapture log;
    edited.clear();
    if (!test.byMove) {
      QTest::keyClick(editor, Qt::Key_Return);
    } else {
      // Return keeps the editor open on a text its validator does not accept; when the browser
      // moves the list's current row, the view hands the text over as it stands and closes the
      // editor itself, without the delegate's closeEditor.
      views->files->selectionModel()->setCurrentIndex(song((row + 1) % kSongs, test.column),
                                                      QItemSelectionModel::ClearAndSelect);
    }
    ASSERT_TRUE(editorCloses());
    EXPECT_TRUE(captureEnabled()) << "and reset once it closes";
    const QString lines = log.debugLines().join('\n');
    EXPECT_TRUE(lines.contains(QStringLiteral("save column %1").arg(test.column))) << lines.toStdString();
    if (test.written) {
      EXPECT_EQ(edited.count(), 1);
      EXPECT_EQ(cell.data(Qt::UserRole).toString(), QString::fromLatin1(test.shown)) << "the row holds it as typed";
      EXPECT_FALSE(lines.contains("rejected by validator at"));
    } else {
      EXPECT_EQ(edited.count(), 0);
      EXPECT_EQ(cell.data().toString(), before);
      EXPECT_TRUE(lines.contains("rejected by validator at")) << lines.toStdString();
    }
  }
}

TEST_F(BrowserItemDelegateTest, ConfirmingOrCancellingAnEditorResetsTheKeyboardStateAndAnUnchangedTextWritesNothing) {
  QSignalSpy edited(model.get(), &VelkAudioDataTableModel::itemEdited);
  setCurrentView(2);
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
    SCOPED_TRACE(key);
    WarningCapture log;
    QLineEdit* editor = openEditor(song(2, MediaItem::TitleColumn));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QStringLiteral("Title 2"));
    EXPECT_FALSE(captureEnabled());
    QTest::keyClick(editor, key);
    ASSERT_TRUE(editorCloses());
    EXPECT_TRUE(captureEnabled());
    EXPECT_FALSE(log.debugLines().join('\n').contains("new data"));
  }
  EXPECT_EQ(edited.count(), 0);
  EXPECT_EQ(song(2, MediaItem::TitleColumn).data().toString(), QStringLiteral("Title 2"));
}

TEST_F(BrowserItemDelegateTest, TheSongsOwnFiguresAndItsFileNameGetNoEditor) {
  setCurrentView(2);
  for (int column : {MediaItem::LengthColumn, MediaItem::TypeColumn, MediaItem::BitrateColumn, MediaItem::LabelColumn,
                     MediaItem::FileNameColumn}) {
    SCOPED_TRACE(column);
    EXPECT_EQ(openEditor(song(1, column)), nullptr);
    EXPECT_TRUE(captureEnabled());
  }
}

TEST_F(BrowserItemDelegateTest, AnEditorOnAnOddRowHasTheAlternateBase) {
  setCurrentView(2);
  for (int row : {1, 2}) {
    SCOPED_TRACE(row);
    QLineEdit* editor = openEditor(song(row, MediaItem::ArtistColumn));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->palette().color(QPalette::Base), QColor(row % 2 ? "#0a0b0c" : "#1a1b1c"));
    EXPECT_FALSE(editor->hasFrame());
    QTest::keyClick(editor, Qt::Key_Escape);
    ASSERT_TRUE(editorCloses());
  }
}

}  // namespace
