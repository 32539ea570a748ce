/*
 * Turns menu choices, mouse events and resizes on the song list's header into changes of its
 * columns, order and search marks. The constructor hooks the watched widgets; after that, a
 * context menu request builds checkable actions whose triggers hide or show sections, and
 * eventFilter hands paint, resize and mouse events to the code that acts on them. Logical section
 * numbers tie it together: they index _columnActions and are the values held in _searchColumns. A
 * changed mark is passed to the model at once.
 */
#include "app/browser/SongListHeader.h"

#include "app/browser/IBrowserViews.h"
#include "app/browser/VelkAudioDataTableModel.h"

#include <QAction>
#include <QCursor>
#include <QDebug>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QSplitter>
#include <QStyleOptionHeader>
#include <QTreeView>

SongListHeader::SongListHeader(IBrowserViews* views, QObject* parent) : QObject(parent), _views(views) {
  QHeaderView* header = _header();
  header->installEventFilter(this);
  // Mouse events arrive at the viewport but the header's resizes at the header itself, so both are
  // watched.
  header->viewport()->installEventFilter(this);
  header->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(header, &QWidget::customContextMenuRequested, this, &SongListHeader::audioDataHeaderContextMenu);
  _views->locationView()->installEventFilter(this);
  QSplitter* splitter = _views->browserWidget();
  // A splitter has one handle per widget, the one at index 0 hidden, so count() covers them. A
  // widget added later would bring a handle that is not watched.
  for (int i = 0; i < splitter->count(); ++i)
    splitter->handle(i)->installEventFilter(this);
}

QHeaderView* SongListHeader::_header() const {
  return _views->fileListView()->header();
}

// ---- Column menu ------------------------------------------------------------------------------------

void SongListHeader::audioDataHeaderContextMenu(const QPoint&) {
  QMenu* menu = _views->contextMenu();
  menu->clear();
  // The actions of an earlier menu belong to the browser's widget, not to the menu: without this
  // every opening would leave sixteen more behind.
  qDeleteAll(_columnActions);
  const VelkAudioDataTableModel* model = _views->tableModel();
  const int titles = model->columnCount();
  _columnActions = QVector<QAction*>(titles, nullptr);
  for (int column = 0; column < titles; ++column) {
    auto* action = new QAction(model->headerData(column, Qt::Horizontal).toString(), _views->browserWidget());
    action->setCheckable(true);
    action->setChecked(!_header()->isSectionHidden(column));
    // setChecked() does not emit triggered, so setting a check mark from code hides or shows
    // nothing.
    connect(action, &QAction::triggered, this, &SongListHeader::headerItemChecked);
    _columnActions[column] = action;
    menu->addAction(action);
  }
  // popup() returns at once, so the actions must outlive this call.
  menu->popup(QCursor::pos());
}

void SongListHeader::headerItemChecked(bool checked) {
  auto* action = qobject_cast<QAction*>(sender());
  // The position in _columnActions is the section number. Without a sending action the search is
  // for null, which gives -1.
  const int section = _columnActions.indexOf(action);
  qDebug() << "header item checked" << section << (action ? action->text() : QString()) << checked;
  if (section < 0)
    return;
  // With 16 columns of which 15 are hidden, 15 + 1 >= 16 refuses to hide another; with 14 hidden,
  // one more may go.
  QHeaderView* header = _header();
  // The last visible column stays: a header without columns could not open this menu again.
  if (!checked && header->hiddenSectionCount() + 1 >= _columnActions.size())
    return;
  action->setChecked(checked);
  header->setSectionHidden(section, !checked);
  emit fileListSectionVisibilityChanged(section);
}

// ---- Sorting and search marks -----------------------------------------------------------------------

void SongListHeader::showStoredOrder() {
  // No section has the number -1, so the header shows no sort arrow; the model is given the same
  // -1.
  _header()->setSortIndicator(-1, Qt::AscendingOrder);
  _views->tableModel()->sort(-1, Qt::AscendingOrder);
}

void SongListHeader::updateSearchColumns() {
  VelkAudioDataTableModel* model = _views->tableModel();
  QHeaderView* header = _header();
  for (int column = 0; column < model->columnCount(); ++column) {
    // Marks outrank visibility: with column 2 marked, it alone is searched even while hidden.
    // Without marks the visible columns count as they are now, so this must run again after one is
    // hidden or shown.
    const bool searched = _searchColumns.isEmpty() ? !header->isSectionHidden(column) : _searchColumns.contains(column);
    model->checkColumnForSearching(column, searched);
  }
  model->setSearchColumnMarks(_searchColumns);
}

// Expects a position in the viewport's coordinates, as the mouse events there carry it.
void SongListHeader::_toggleSearchMark(const QPoint& position) {
  const int column = _header()->logicalIndexAt(position);
  // Past the last section there is no column: a mark there would leave no column searched.
  if (column < 0)
    return;
  // remove() tells whether the column was marked, so a failed removal means it has to be added.
  if (!_searchColumns.remove(column))
    _searchColumns.insert(column);
  updateSearchColumns();
  _header()->headerDataChanged(Qt::Horizontal, column, column);
}

// ---- Events of the watched widgets ------------------------------------------------------------------

void SongListHeader::_paintHandle(QSplitterHandle* handle) {
  QHeaderView* line = _views->locationHeader();
  const int height = line->height();
  QPainter painter(handle);
  painter.fillRect(handle->rect(), handle->palette().color(QPalette::Base));
  painter.fillRect(handle->rect().adjusted(0, height, 0, 0), handle->palette().color(QPalette::Window));
  if (!_views->fileListView()->isVisible())
    return;
  QSplitter* browser = _views->browserWidget();
  QStyleOptionHeader option;
  option.initFrom(browser);
  option.rect = QRect(0, 0, 1, height);
  option.section = 1;
  option.position = QStyleOptionHeader::Middle;
  option.orientation = line->orientation();
  // Replaces the state that initFrom() took from the browser, so it has to come after that call.
  option.state = QStyle::State_Raised;
  if (line->orientation() == Qt::Horizontal)
    option.state |= QStyle::State_Horizontal;
  if (line->isEnabled())
    option.state |= QStyle::State_Enabled;
  browser->style()->drawControl(QStyle::CE_HeaderSection, &option, &painter, browser);
}

// Returning true keeps an event from the watched widget; the base call at the end lets it through.
// Resizes are only observed and so go on to their widget.
bool SongListHeader::eventFilter(QObject* watched, QEvent* event) {
  QHeaderView* header = _header();
  switch (event->type()) {
    case QEvent::Paint:
      if (auto* handle = qobject_cast<QSplitterHandle*>(watched)) {
        _paintHandle(handle);
        return true;
      }
      break;
    case QEvent::Resize:
      if (watched == header) {
        const int height = static_cast<QResizeEvent*>(event)->size().height();
        _views->locationHeaderHolder()->setFixedHeight(height);
        _views->locationHeader()->setFixedHeight(height);
      } else if (watched == _views->locationView()) {
        // The line spans the tree and the handle beside it: a tree 200 wide and a handle of 5 give
        // 205.
        _views->locationHeader()->setFixedWidth(static_cast<QResizeEvent*>(event)->size().width() +
                                                _views->browserWidget()->handleWidth());
      }
      break;
    case QEvent::MouseButtonDblClick: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // The modifiers must be Shift alone; Shift with Ctrl is left to the header.
      if (watched != header->viewport() || mouse->modifiers() != Qt::ShiftModifier)
        break;
      showStoredOrder();
      _views->reloadCurrentLocation();
      // Other buttons set no mark on their press, so there is none to toggle back.
      if (mouse->button() != Qt::LeftButton)
        break;
      // The double click's first press marked the column: this toggles it back.
      _toggleSearchMark(mouse->pos());
      return true;
    }
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (watched != header->viewport() || mouse->button() != Qt::LeftButton || mouse->modifiers() != Qt::ShiftModifier)
        break;
      _toggleSearchMark(mouse->pos());
      return true;
    }
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}
