#pragma once
// What the song list's header and the browser's item delegate need of the browser's widget: its
// views and their models, the header line above the location tree, the one context menu, the
// folders it keeps marked, the song in analysis, and a fresh read of the current location. The
// browser controller implements it.
//
// Threads: GUI thread.

#include <QModelIndex>
#include <QString>

class QAbstractItemModel;
class QHeaderView;
class QMenu;
class QSplitter;
class QTreeView;
class QWidget;
class VelkAudioDataTableModel;

class IBrowserViews {
public:
  virtual ~IBrowserViews() = default;

  /// The browser's widget: the splitter between the location tree and the song list. Its palette
  /// and style are the browser's.
  virtual QSplitter* browserWidget() = 0;
  virtual QTreeView* locationView() = 0;
  virtual QTreeView* fileListView() = 0;
  /// The header line above the location tree, and the widget that holds it.
  virtual QHeaderView* locationHeader() = 0;
  virtual QWidget* locationHeaderHolder() = 0;
  /// The browser's one context menu, which every menu of the browser fills anew.
  virtual QMenu* contextMenu() const = 0;
  /// The location tree's model.
  virtual QAbstractItemModel* browserModel() const = 0;
  virtual VelkAudioDataTableModel* tableModel() const = 0;
  /// The tree rows of the current crate and of the current playlist; invalid when there is none.
  virtual QModelIndex currentCrateMark() const = 0;
  virtual QModelIndex currentPlaylistMark() const = 0;
  /// The location of the song being analysed, empty when none is, and the share of it done, in
  /// percent as last reported.
  virtual QString currentAnalysisLocation() const = 0;
  virtual float analysisPercent() const = 0;
  /// Runs the location change for the current location again, which reads its songs anew.
  virtual void reloadCurrentLocation() = 0;
};
