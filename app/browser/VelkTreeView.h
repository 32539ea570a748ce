#pragma once
// The tree view of both browser panes, the location tree and the song list. Beyond a plain
// QTreeView: the header's resize grips reach down into the rows (where the owner filters the
// viewport through the view), the view shows the header's resize cursor, thin lines part the
// columns over the whole viewport, a press-and-drag moves a one-row selection instead of spanning a
// rectangle, a drag of the selected rows carries a picture of the skin's drag item showing the
// first file's path, and a removal request and a Shift double click become signals.
//
// Threads: GUI thread only; dragsInProgress is shared by all views of the process on that thread.

#include <QPointer>
#include <QQuickItem>
#include <QTreeView>

class VelkTreeView : public QTreeView {
  Q_OBJECT
public:
  explicit VelkTreeView(QWidget* parent = nullptr);
  ~VelkTreeView() override;

  /// The skin's item drawn under the mouse during a drag (not owned); until it is set, and when it
  /// cannot be drawn, drags show a painted label.
  void setDragItem(QQuickItem* item);
  QQuickItem* dragItem() const { return _dragItem; }
  /// The label a drag of those files shows when the drag item gives no picture.
  QPixmap paintedDragLabel(const QString& text) const;

  bool eventFilter(QObject* watched, QEvent* event) override;
  void setModel(QAbstractItemModel* model) override;

signals:
  void doRemoveSelectedIndexes(QItemSelectionModel* selectionModel);
  void shiftDoubleClicked();

public slots:
  /// Asks the model to remove the selected rows; without a selection, the current row.
  void removeSelectedIndexes();

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
  void startDrag(Qt::DropActions supportedActions) override;

private:
  /// The viewport's mouse events near a column boundary go to the header; true when consumed.
  bool _viewportMouseEvent(QMouseEvent* event);
  /// The drag item's picture with text, or the painted label when the item gives none in time.
  QPixmap _dragPicture(const QString& text);

  bool _resizingSection = false;
  QPointer<QQuickItem> _dragItem;
  bool _dragging = false;
  QWidget* _corner;  // owned through the corner-widget handling
  // The drags started by any view and not ended yet: at most one.
  static int _dragsInProgress;
};
