#pragma once
// The song list's header as the user works it: its column menu hides and shows columns (never the
// last visible one), a Shift-click marks a column for the search (the marked columns alone are
// searched, and their titles are drawn in the marked colour), and a Shift-double-click shows the
// stored order and reads the location again. It also keeps the header line above the location
// tree as high as the song list's header, and paints a piece of that line on each splitter handle.
//
// It watches the browser's widgets through event filters of its own, so the browser's widget keeps
// its own filter for the rest.
//
// Threads: GUI thread.

#include <QObject>
#include <QSet>
#include <QVector>

class IBrowserViews;
class QAction;
class QHeaderView;
class QPoint;
class QSplitterHandle;

class SongListHeader : public QObject {
  Q_OBJECT
public:
  /// Watches the views' widgets; the splitter's handles must exist already.
  explicit SongListHeader(IBrowserViews* views, QObject* parent = nullptr);

  /// Hands the searched columns to the song list's model: the marked ones, or, with none marked,
  /// those the header shows now.
  void updateSearchColumns();
  /// Shows the song list in the order its store keeps (unsorted).
  void showStoredOrder();

  const QSet<int>& searchColumns() const { return _searchColumns; }
  /// The column actions of the last menu built, one per column.
  const QVector<QAction*>& columnActions() const { return _columnActions; }

signals:
  /// A column was hidden or shown through the column menu.
  void fileListSectionVisibilityChanged(int sectionIndex);

public slots:
  /// Builds the column menu in the browser's context menu and opens it at the mouse cursor.
  void audioDataHeaderContextMenu(const QPoint& point);

private slots:
  void headerItemChecked(bool checked);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QHeaderView* _header() const;
  void _paintHandle(QSplitterHandle* handle);
  void _toggleSearchMark(const QPoint& position);

  IBrowserViews* const _views;
  QVector<QAction*> _columnActions;
  QSet<int> _searchColumns;
};
