#pragma once
// Stands in for the browser's widget, which the song list's header and the item delegate reach
// through IBrowserViews: real widgets laid out as the browser lays them out (a splitter with the
// header line and the location tree on the left, the song list on the right), the models a test
// hands, plain fields for the folder marks and the analysis, and a count of the location reads
// asked for.

#include "app/browser/IBrowserViews.h"
#include "app/browser/VelkAudioDataTableModel.h"

#include <QHeaderView>
#include <QMenu>
#include <QPersistentModelIndex>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>

class FakeBrowserViews : public IBrowserViews {
public:
  /// The views show the models; either may be null.
  FakeBrowserViews(QAbstractItemModel* tree, VelkAudioDataTableModel* songs) : tree(tree), songs(songs) {
    auto* left = new QWidget;
    auto* column = new QVBoxLayout(left);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    holder = new QWidget;
    header = new QHeaderView(Qt::Horizontal, holder);
    header->setModel(tree);
    column->addWidget(holder);
    location = new QTreeView;
    location->setHeaderHidden(true);
    location->setModel(tree);
    column->addWidget(location);
    splitter.addWidget(left);
    files = new QTreeView;
    files->setRootIsDecorated(false);
    files->setModel(songs);
    splitter.addWidget(files);
    splitter.setHandleWidth(6);
    splitter.resize(900, 500);
  }

  QSplitter* browserWidget() override { return &splitter; }
  QTreeView* locationView() override { return location; }
  QTreeView* fileListView() override { return files; }
  QHeaderView* locationHeader() override { return header; }
  QWidget* locationHeaderHolder() override { return holder; }
  QMenu* contextMenu() const override { return const_cast<QMenu*>(&menu); }
  QAbstractItemModel* browserModel() const override { return tree; }
  VelkAudioDataTableModel* tableModel() const override { return songs; }
  QModelIndex currentCrateMark() const override { return crateMark; }
  QModelIndex currentPlaylistMark() const override { return playlistMark; }
  QString currentAnalysisLocation() const override { return analysed; }
  float analysisPercent() const override { return percent; }
  void reloadCurrentLocation() override { ++reloads; }

  QSplitter splitter;
  QMenu menu;
  QWidget* holder;
  QHeaderView* header;
  QTreeView* location;
  QTreeView* files;
  QAbstractItemModel* tree;
  VelkAudioDataTableModel* songs;
  QPersistentModelIndex crateMark;
  QPersistentModelIndex playlistMark;
  QString analysed;
  float percent = 0;
  int reloads = 0;
};
