/*
 * Routes mouse, paint and drag events for a tree view whose rows work together with its header.
 * Viewport mouse events that reach eventFilter pass through _viewportMouseEvent, which forwards
 * those near a column edge to the header; the header's cursor change comes back through the same
 * filter and is shown over the rows. A drag runs from startDrag through _dragPicture into QDrag's
 * nested event loop, while _dragging keeps mouseMoveEvent from selecting rows. The static
 * _dragsInProgress holds all views together to one drag at a time.
 */
#include "app/browser/VelkTreeView.h"

#include "app/panel/GuiHelpers.h"
#include "platform/files/NativeNames.h"

#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QHeaderView>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QQuickItem>
#include <QScrollBar>
#include <QUrl>

int VelkTreeView::_dragsInProgress = 0;

VelkTreeView::VelkTreeView(QWidget* parent) : QTreeView(parent), _corner(new QWidget) {
  // A horizontal scroll repaints the whole viewport, since paintEvent places the column lines by
  // the header's scrolled section positions.
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, viewport(), qOverload<>(&QWidget::update));
  setAttribute(Qt::WA_MouseTracking);
  viewport()->setAttribute(Qt::WA_MouseTracking);
  viewport()->setAttribute(Qt::WA_Hover);
  header()->installEventFilter(this);
  setCornerWidget(_corner);
  _corner->installEventFilter(this);
}

VelkTreeView::~VelkTreeView() = default;

void VelkTreeView::setDragItem(QQuickItem* item) {
  _dragItem = item;
}

void VelkTreeView::setModel(QAbstractItemModel* model) {
  // Setting the same model again stops here, so its removal slot is not connected a second time.
  if (model == this->model())
    return;
  QTreeView::setModel(model);
  // Both browser models remove the selected rows themselves; another model has nothing to remove.
  if (model && model->metaObject()->indexOfSlot("removeSelectedIndexes(QItemSelectionModel*)") >= 0)
    connect(this, SIGNAL(doRemoveSelectedIndexes(QItemSelectionModel*)), model,
            SLOT(removeSelectedIndexes(QItemSelectionModel*)));
}

// ---- Events ---------------------------------------------------------------------------------------

bool VelkTreeView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == header() && event->type() == QEvent::CursorChange) {
    // WA_SetCursor tells whether the header has a cursor of its own; once the header drops it, the
    // view drops its copy too.
    if (header()->testAttribute(Qt::WA_SetCursor))
      setCursor(header()->cursor());
    else
      unsetCursor();
  } else if (watched == _corner && event->type() == QEvent::Paint) {
    QPainter painter(_corner);
    painter.fillRect(_corner->rect(), palette().color(QPalette::Base));
    return true;
  } else if (watched == viewport()) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
        if (_viewportMouseEvent(static_cast<QMouseEvent*>(event)))
          return true;
        break;
      case QEvent::Leave:
        header()->unsetCursor();
        break;
      default:
        break;
    }
  }
  return QTreeView::eventFilter(watched, event);
}

bool VelkTreeView::_viewportMouseEvent(QMouseEvent* event) {
  QHeaderView* const head = header();
  // A resize under way keeps sending events to the header, even when the mouse has moved far from
  // the column edge.
  bool forward = _resizingSection;
  if (!forward) {
    const int at = head->orientation() == Qt::Horizontal ? event->x() : event->y();
    const int visual = head->visualIndexAt(at);
    if (visual >= 0) {
      const int logical = head->logicalIndex(visual);
      const int start = head->sectionViewportPosition(logical);
      const int size = head->sectionSize(logical);
      const int margin = head->style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, head);
      // With a section starting at 100, 80 wide, and a margin of 4, positions below 104 or above
      // 176 go to the header.
      if (at < start + margin || at > start + size - margin) {
        forward = true;
        if (event->type() == QEvent::MouseButtonPress && event->button() == Qt::LeftButton)
          _resizingSection = true;
      }
    }
  }
  // The value of forward is settled by now, so the release that ends the resize still reaches the
  // header.
  if (_resizingSection && event->type() == QEvent::MouseButtonRelease)
    _resizingSection = false;
  if (!forward) {
    head->unsetCursor();
    return false;
  }
  const QPoint inHeader = head->viewport()->mapFromGlobal(viewport()->mapToGlobal(event->pos()));
  QMouseEvent copy(event->type(), inHeader, event->button(), event->buttons(), event->modifiers());
  QApplication::sendEvent(head->viewport(), &copy);
  return true;
}

void VelkTreeView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton)
    setState(NoState);
  QTreeView::mousePressEvent(event);
}

void VelkTreeView::mouseMoveEvent(QMouseEvent* event) {
  // Moves can arrive from the event loop inside QDrag::exec; they must not reach the base class,
  // which could select rows.
  if (_dragging && (event->buttons() & Qt::LeftButton)) {
    setState(DraggingState);
    return;
  }
  QTreeView::mouseMoveEvent(event);
  // The selection in progress is the row under the mouse, not the rectangle from the press.
  if (state() == DragSelectingState && selectionModel())
    selectionModel()->select(selectionModel()->currentIndex(),
                             QItemSelectionModel::Select | QItemSelectionModel::Current);
}

// During a drag selection the base class's rectangle is dropped; mouseMoveEvent then selects the
// current row in its place.
void VelkTreeView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
  if (state() == DragSelectingState)
    return;
  QTreeView::setSelection(rect, command);
}

bool VelkTreeView::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::MouseMove) {
    // The base class emits entered for valid indexes only, so this invalid one tells listeners
    // that the mouse is over no row.
    if (!indexAt(static_cast<QMouseEvent*>(event)->pos()).isValid())
      emit entered(QModelIndex());
  } else if (event->type() == QEvent::MouseButtonDblClick &&
             (static_cast<QMouseEvent*>(event)->modifiers() & Qt::ShiftModifier)) {
    emit shiftDoubleClicked();
  }
  return QTreeView::viewportEvent(event);
}

void VelkTreeView::paintEvent(QPaintEvent* event) {
  QTreeView::paintEvent(event);
  QPainter painter(viewport());
  painter.setPen(QPen(QBrush(palette().color(QPalette::Window), Qt::SolidPattern), 1.0, Qt::SolidLine, Qt::SquareCap,
                      Qt::BevelJoin));
  painter.setBrush(Qt::NoBrush);
  const QHeaderView* const head = header();
  const int height = viewport()->height();
  for (int logical = 0; logical < head->count(); ++logical) {
    // The test uses the visual position, so after columns are moved it is still the leftmost one
    // that gets no line.
    const int visual = head->visualIndex(logical);
    if (head->isSectionHidden(logical) || visual <= 0)
      continue;
    const int x = head->sectionViewportPosition(logical);
    painter.drawLine(x, 0, x, height);
  }
}

// ---- Removal and drags ----------------------------------------------------------------------------

void VelkTreeView::removeSelectedIndexes() {
  QItemSelectionModel* const selection = selectionModel();
  if (!selection)
    return;
  // With no valid current index the selection stays empty and the signal still goes out, so the
  // receiver must accept an empty selection.
  if (!selection->hasSelection())
    selection->select(selection->currentIndex(), QItemSelectionModel::Select);
  emit doRemoveSelectedIndexes(selection);
}

void VelkTreeView::startDrag(Qt::DropActions) {
  if (!selectionModel() || !model())
    return;
  const QModelIndexList rows = selectionModel()->selectedRows(0);
  if (rows.isEmpty())
    return;
  std::unique_ptr<QMimeData> data(model()->mimeData(rows));
  if (!data || data->urls().isEmpty() || _dragsInProgress != 0)
    return;
  // The drag below runs a nested event loop, so the count must be up before it for another
  // startDrag to be refused.
  _dragsInProgress = 1;

  const QList<QUrl> urls = data->urls();
  QString text = Velk::shownFileName(Velk::localFileOf(urls.first()));
  if (urls.size() > 1)
    text += QStringLiteral("\n...");
  const QPixmap picture = _dragPicture(text);

  auto* const drag = new QDrag(this);
  drag->setMimeData(data.release());
  // A picture 120 wide and 24 high gets the hot spot (60, 24), so it sits centred above the
  // pointer.
  drag->setHotSpot(QPoint(picture.width() / 2, picture.height()));
  drag->setPixmap(picture);
  _dragging = true;
  drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
  _dragsInProgress -= 1;
  _dragging = false;
}

QPixmap VelkTreeView::_dragPicture(const QString& text) {
  // Without an item from the skin yet, or with one that cannot be drawn, the drag still shows
  // what it carries.
  if (!_dragItem)
    return paintedDragLabel(text);
  // The text is set before the size is read, because the item's size may depend on it.
  _dragItem->setProperty("text", text);
  const QSize size(static_cast<int>(_dragItem->width()), static_cast<int>(_dragItem->height()));
  const QImage drawn = Velk::awaitItemTree(_dragItem, size);
  if (drawn.isNull())
    return paintedDragLabel(text);
  QPixmap picture(size);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.drawImage(QRect(QPoint(), size), drawn);
  return picture;
}

QPixmap VelkTreeView::paintedDragLabel(const QString& text) const {
  const QFontMetrics metrics(font());
  const QRect bounds = metrics.boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft | Qt::AlignTop, text);
  // A text measured as 100 by 15 gives a label of 108 by 21; the insets of 4 and 3 on each side
  // below leave the text its 100 by 15.
  QPixmap label(bounds.size() + QSize(8, 6));
  label.fill(palette().color(QPalette::ToolTipBase));
  QPainter painter(&label);
  painter.setPen(palette().color(QPalette::ToolTipText));
  painter.setFont(font());
  painter.drawRect(label.rect().adjusted(0, 0, -1, -1));
  painter.drawText(label.rect().adjusted(4, 3, -4, -3), Qt::AlignLeft | Qt::AlignTop, text);
  return label;
}
