/*
 * Draws and edits the cells of two tree views with one delegate: an index's model tells which view
 * it belongs to, and that view's selection model tells whether the row is current or selected.
 * Painting first rereads the focus type, then either goes to the base class, which calls back into
 * initStyleOption for state and palette, or draws a progress bar for the song under analysis.
 * Editing runs through createEditor, setEditorData and setModelData, and the set of open editors
 * decides when the raised keyboard state is reset.
 */
#include "app/browser/VelkBrowserItemDelegate.h"

#include "app/browser/IBrowserViews.h"
#include "app/browser/VelkAudioDataTableModel.h"
#include "app/library/MediaItem.h"
#include "app/panel/QObjColorProperty.h"
#include "app/panel/VelkScriptRoot.h"
#include "common/state/StateMap.h"
#include "common/state/translators/StringListTranslator.h"

#include <QApplication>
#include <QDebug>
#include <QLineEdit>
#include <QRegExpValidator>
#include <QSplitter>
#include <QTreeView>

namespace {

// In the order of the delegate's Colour values.
const char* const kColourPaths[] = {
    "/Scheme/Highlight",        "/Scheme/Browser/InactiveHighlight", "/Scheme/Browser/HighlightedText",
    "/Scheme/Browser/Current",  "/Scheme/Browser/InactiveCurrent",   "/Scheme/Browser/CurrentText",
    "/Scheme/Browser/Retained", "/Scheme/Browser/InactiveRetained",  "/Scheme/Browser/RetainedText",
};

// These equal the focus property's indices for the two views, so the focus can be compared
// directly with the type found from a cell's model.
constexpr int kLocationView = 1;
constexpr int kFileListView = 2;
constexpr int kLastViewType = 5;

/// The validator pattern of a column's editor; null for the columns that are not edited.
const char* editorPattern(int column) {
  switch (column) {
    case MediaItem::BpmColumn:
      return "[0-9]*\\.[0-9]+";
    case MediaItem::YearColumn:
      return "([0-9]{,4})";
    case MediaItem::LengthColumn:
    case MediaItem::TypeColumn:
    case MediaItem::BitrateColumn:
      return nullptr;
    default:
      // Depends on the order of the column enum: a column added after LabelColumn gets no editor,
      // one added before it accepts any text, even none.
      return column >= MediaItem::LabelColumn ? nullptr : ".*";
  }
}

}  // namespace

// A null root leaves the view property and the colours null; the methods that use them check for
// that, and the base palette then stays in use.
VelkBrowserItemDelegate::VelkBrowserItemDelegate(VelkScriptRoot* root, IBrowserViews* controller, QObject* parent)
    : QStyledItemDelegate(parent), _root(root), _controller(controller) {
  _editKeys = KeyboardStateHandle::create("All", root);
  if (StateMap* states = root ? root->stateMap() : nullptr)
    _currentView = states->getProperty("/Engine/Browser/CurrentView");
  _viewType = _locateCurrentViewType();
  // The path array takes its size from its list, so a colour added to the enum without a path
  // stops the build here instead of reading past the end in the loop.
  static_assert(std::size(kColourPaths) == ColourCount, "one path per colour");
  if (root) {
    for (int colour = 0; colour < ColourCount; ++colour)
      _colours[colour] = root->getColorProperty(kColourPaths[colour]);
  }
  connect(this, &QAbstractItemDelegate::closeEditor, this, &VelkBrowserItemDelegate::closeEditorSlot);
}

VelkBrowserItemDelegate::~VelkBrowserItemDelegate() = default;

// ---- Row states -------------------------------------------------------------------------------------

VelkBrowserItemDelegate::BrowserViewType VelkBrowserItemDelegate::_locateCurrentViewType() const {
  const ilx::RefPtr<StringListTranslator> view =
      _currentView ? _currentView->translatorAs<StringListTranslator>() : nullptr;
  const int index = view ? view->index() : 0;
  // An index out of range becomes 0, which belongs to neither view, so highlighted rows then take
  // their inactive colours.
  return index < 0 || index > kLastViewType ? 0 : index;
}

VelkBrowserItemDelegate::BrowserViewType VelkBrowserItemDelegate::_typeOfIndex(const QModelIndex& index) const {
  // Model pointers are compared, so a proxy placed in front of either model would match neither,
  // and its rows would get no highlight.
  if (!_controller || !index.model())
    return 0;
  if (index.model() == _controller->browserModel())
    return kLocationView;
  if (index.model() == static_cast<QAbstractItemModel*>(_controller->tableModel()))
    return kFileListView;
  return 0;
}

QTreeView* VelkBrowserItemDelegate::_viewForType(BrowserViewType viewType) const {
  if (!_controller)
    return nullptr;
  if (viewType == kLocationView)
    return _controller->locationView();
  if (viewType == kFileListView)
    return _controller->fileListView();
  return nullptr;
}

bool VelkBrowserItemDelegate::_indexModelHasFocus(QModelIndex index) const {
  // 0 is ruled out first: with no focus and an index from neither view both sides are 0, and
  // equality alone would call that focus.
  return _viewType != 0 && _viewType == _typeOfIndex(index);
}

bool VelkBrowserItemDelegate::_isIndexCurrent(QModelIndex index) const {
  const QTreeView* view = _viewForType(_typeOfIndex(index));
  if (!view || !view->selectionModel())
    return false;
  // Every cell of the current row counts as current.
  const QModelIndex current = view->selectionModel()->currentIndex();
  // Rows are numbered per parent, so the parents must match as well: row 2 of one folder is not
  // row 2 of another.
  return current.isValid() && current.parent() == index.parent() && current.row() == index.row();
}

bool VelkBrowserItemDelegate::_isIndexSelected(QModelIndex index) const {
  const QTreeView* view = _viewForType(_typeOfIndex(index));
  // Asked for this one cell, while _isIndexCurrent answers for the whole row.
  return view && view->selectionModel() && view->selectionModel()->selection().contains(index);
}

bool VelkBrowserItemDelegate::_isIndexRetained(QModelIndex index) const {
  // Passing this test also proves that _controller is not null, since _typeOfIndex gives 0 without
  // one; the next line relies on it.
  if (_typeOfIndex(index) != kLocationView)
    return false;
  return index == _controller->currentCrateMark() || index == _controller->currentPlaylistMark();
}

// ---- Colours ----------------------------------------------------------------------------------------

void VelkBrowserItemDelegate::_setHighlight(QPalette& palette, Colour highlight, Colour text) const {
  // A missing colour leaves the palette's own brush. The brush goes into all colour groups, so
  // active and inactive differ only by the colour the caller picks, not by the widget's state.
  if (_colours[highlight])
    palette.setBrush(QPalette::All, QPalette::Highlight, QBrush(_colours[highlight]->color()));
  if (_colours[text])
    palette.setBrush(QPalette::All, QPalette::HighlightedText, QBrush(_colours[text]->color()));
}

void VelkBrowserItemDelegate::_tunePaletteForIndex(QPalette& palette, QModelIndex index) const {
  const bool focus = _indexModelHasFocus(index);
  const bool selected = _isIndexSelected(index);
  // The order sets the precedence: a crate that is both retained and selected but not current gets
  // the Retained colours, and the Highlight pair is left for rows that are merely selected.
  if (selected && _isIndexCurrent(index))
    _setHighlight(palette, focus ? Current : InactiveCurrent, CurrentText);
  else if (_isIndexRetained(index))
    _setHighlight(palette, focus ? Retained : InactiveRetained, RetainedText);
  else if (selected)
    _setHighlight(palette, focus ? Highlight : InactiveHighlight, HighlightedText);
}

void VelkBrowserItemDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  if (option->version < 4)
    return;
  // Tested before the retained case, so a retained row that is current but unselected also loses
  // its selected state.
  if (_isIndexCurrent(index) && !_isIndexSelected(index)) {
    option->state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
  } else if (_isIndexRetained(index)) {
    option->state &= ~QStyle::State_HasFocus;
    option->state |= QStyle::State_Selected;
  }
  _tunePaletteForIndex(option->palette, index);
}

// ---- Painting ---------------------------------------------------------------------------------------

void VelkBrowserItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
  // Refreshed before anything is drawn, because initStyleOption, called from the base paint, picks
  // active or inactive colours by it.
  _viewType = _locateCurrentViewType();
  VelkAudioDataTableModel* songs = _controller ? _controller->tableModel() : nullptr;
  if (!songs || index.model() != songs || option.version < 4) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  const QStyleOptionViewItem cell(option);
  const QString analysed = _controller->currentAnalysisLocation();
  // The row is looked up only while the file list shows this table; otherwise the item stays null
  // and the cell is drawn as text.
  const MediaItem* item = _controller->fileListView()->model() == songs ? songs->itemAt(index.row()) : nullptr;
  // An empty analysis location is ruled out before the comparison, so a song with an empty
  // location cannot match it.
  if (index.column() != MediaItem::BpmColumn || analysed.isEmpty() || !item || !item->song() ||
      item->song()->location() != analysed) {
    QStyledItemDelegate::paint(painter, cell, index);
    return;
  }
  QWidget* browser = _controller->browserWidget();
  QStyleOptionProgressBar bar;
  // initFrom fills state, direction, rectangle, font metrics and palette from the whole browser
  // widget, so the cell's own values must be set after it.
  bar.initFrom(browser);
  bar.state = QStyle::State_Enabled;
  bar.direction = QApplication::layoutDirection();
  bar.rect = cell.rect;
  bar.fontMetrics = QFontMetrics(QApplication::font());
  _tunePaletteForIndex(bar.palette, index);
  bar.minimum = 0;
  bar.maximum = 100;
  // Bounded before it is truncated: a share beyond the int range, or not a number, has no int.
  bar.progress = int(qBound(0.0f, _controller->analysisPercent(), 100.0f));
  bar.text = QString::asprintf("%d%%", bar.progress);
  bar.textAlignment = Qt::AlignCenter;
  bar.textVisible = false;
  browser->style()->drawControl(QStyle::CE_ProgressBar, &bar, painter, nullptr);
}

// ---- Editing ----------------------------------------------------------------------------------------

QWidget* VelkBrowserItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                               const QModelIndex& index) const {
  qDebug() << "GUI(Browser):"
           << "class QWidget *__thiscall VelkBrowserItemDelegate::createEditor(class QWidget *,const class "
              "QStyleOptionViewItem &,const class QModelIndex &) const"
           << "column" << index.column();
  const char* pattern = editorPattern(index.column());
  // Returning before the raise leaves the keyboard state alone for columns without an editor.
  if (!pattern)
    return nullptr;
  auto* editor = new QLineEdit(parent);
  if (_controller) {
    const QPalette& browser = _controller->browserWidget()->palette();
    QPalette palette(browser);
    // Odd rows, such as 1 and 3, take the alternate base colour as the editor's background; even
    // rows keep Base.
    if (index.row() % 2 == 1)
      palette.setBrush(QPalette::Base, QBrush(browser.color(QPalette::AlternateBase)));
    editor->setPalette(palette);
  }
  editor->setFrame(false);
  editor->setValidator(new QRegExpValidator(QRegExp(QString::fromLatin1(pattern)), editor));
  _openEditors.insert(editor);
  // By the time destroyed is emitted the QLineEdit part no longer exists, so the handler may use
  // the pointer only as a key into the set.
  connect(editor, &QObject::destroyed, this, [this](QObject* gone) { _editorGone(gone); });
  _editKeys.raise();
  return editor;
}

void VelkBrowserItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  const QString text = index.data(Qt::UserRole).toString();
  qDebug() << "editing" << text;
  // setText clears the line's modified flag, by which setModelData tells a user's change from this
  // first filling.
  if (auto* line = qobject_cast<QLineEdit*>(editor))
    line->setText(text);
}

void VelkBrowserItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
  qDebug() << "save column" << index.column();
  auto* line = qobject_cast<QLineEdit*>(editor);
  if (!line || !line->isModified())
    return;
  QString text = line->text();
  qDebug() << "new data" << text;
  if (const QValidator* validator = line->validator()) {
    int position = 0;
    // An intermediate text is refused like an invalid one: "128" can be typed into the BPM cell,
    // but its pattern needs a decimal part, so only a text such as "128.0" is written.
    if (validator->validate(text, position) != QValidator::Acceptable) {
      qDebug() << "rejected by validator at" << position;
      return;
    }
  }
  // VelkBrowserModel turns down the DisplayRole call and acts on the EditRole one, so a folder is
  // renamed once.
  model->setData(index, text, Qt::DisplayRole);
  model->setData(index, text, Qt::EditRole);
}

void VelkBrowserItemDelegate::closeEditorSlot(QWidget* editor, QAbstractItemDelegate::EndEditHint) {
  _editorGone(editor);
}

void VelkBrowserItemDelegate::_editorGone(QObject* editor) const {
  // Keys stay with the GUI only while an editor is open: left raised, "All" would keep every key
  // from the engine after the edit.
  if (!_openEditors.remove(editor) || !_openEditors.isEmpty())
    return;
  if (_controller)
    _editKeys.reset();
}
