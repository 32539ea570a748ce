#pragma once
// Draws and edits the cells of the browser's two views, the location tree and the song list.
// Current, selected and retained rows (the current crate's and playlist's) are highlighted in the
// scheme's colours, in an active variant for the view that has the browser's focus and an inactive
// one for the other; the BPM cell of the song being analysed shows a progress bar; editable song
// columns get a frameless line editor whose validator decides what may be written back; and while
// an editor is open the keyboard state "All" keeps every key for it.
//
// Threads: GUI thread.

#include "app/panel/KeyboardStateHandle.h"
#include "common/state/Property.h"
#include "common/state/RefCounted.h"

#include <QSet>
#include <QStyledItemDelegate>

class IBrowserViews;
class QObjColorProperty;
class QTreeView;
class VelkScriptRoot;

class VelkBrowserItemDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  /// The browser's focus: the index of "/Engine/Browser/CurrentView" (0 "No Focus", 1 "Location",
  /// 2 "FileList", 3 "Search", 4 "Filter").
  using BrowserViewType = int;

  VelkBrowserItemDelegate(VelkScriptRoot* root, IBrowserViews* controller, QObject* parent = nullptr);
  ~VelkBrowserItemDelegate() override;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  /// A line editor for the editable song columns (and the tree's names); null for the others.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  /// Writes the editor's text when the user changed it and its validator accepts all of it.
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

protected:
  /// The base option, then the row's highlight: a current row unselected is drawn plain, a
  /// retained folder as selected, and the palette carries the row's colours.
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private slots:
  void closeEditorSlot(QWidget* editor, QAbstractItemDelegate::EndEditHint hint);
  BrowserViewType _locateCurrentViewType() const;
  QTreeView* _viewForType(BrowserViewType viewType) const;
  bool _indexModelHasFocus(QModelIndex index) const;
  bool _isIndexCurrent(QModelIndex index) const;
  bool _isIndexSelected(QModelIndex index) const;
  bool _isIndexRetained(QModelIndex index) const;
  void _tunePaletteForIndex(QPalette& palette, QModelIndex index) const;

private:
  enum Colour {
    Highlight,
    InactiveHighlight,
    HighlightedText,
    Current,
    InactiveCurrent,
    CurrentText,
    Retained,
    InactiveRetained,
    RetainedText,
    ColourCount
  };
  BrowserViewType _typeOfIndex(const QModelIndex& index) const;
  void _setHighlight(QPalette& palette, Colour highlight, Colour text) const;

  VelkScriptRoot* const _root;
  IBrowserViews* const _controller;
  // Read at construction and at the start of each paint: the property is not observed.
  mutable BrowserViewType _viewType = 0;
  ilx::RefPtr<Property> _currentView;
  QObjColorProperty* _colours[ColourCount] = {};
  /// An editor closed or went: "All" is reset once no editor is open.
  void _editorGone(QObject* editor) const;

  // Raised by each editor's creation, reset once no editor is open; createEditor is const.
  mutable KeyboardStateHandle _editKeys;
  // The editors made and not yet closed. The view closes an editor without the delegate's
  // closeEditor when its current row moves; such an editor is let go when it is destroyed.
  mutable QSet<QObject*> _openEditors;
};
