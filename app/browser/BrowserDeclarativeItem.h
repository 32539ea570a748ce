#pragma once
// The skin's element "Browser": where a skin places the music browser. The browser is a tree of
// classic widgets (the controller), so the item keeps the controller as a child widget of the main
// window, lying above the QML view exactly at the item's rectangle, showing and hiding with the
// item. It dresses the widgets in the scheme's colours and fonts (in one pass however many of them
// change at once), keeps the song list's header and the splitter in engine states and restores
// them, tells the context object once the browser is laid out, names the row under the mouse as
// the skin's tool tip, and hands mouse events that fall on the (unpainted) snapshots page to the
// QML view so the skin can draw that page below.
//
// Creating the item is cheap: the controller, and with it the song database, the iPod discovery
// and the drive monitor, comes when the item first shows in a window (or a browser command first
// needs it), so a skin loaded without a window, or with the browser hidden, opens none of them.
//
// It also carries out the engine's browser commands and loads the song list's current song onto a
// deck (BrowserCommands.cpp), and keeps "/Engine/Browser/CurrentView", the browser's focus, with a
// veto on focus changes that make no sense (BrowserCurrentViewFilter).
//
// Threads: GUI thread (the panel's state map applies received changes there, so stateChanged runs
// there too).

#include "app/panel/KeyboardStateHandle.h"
#include "common/state/Property.h"
#include "common/state/RefCounted.h"

#include <QBasicTimer>
#include <QList>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QQuickItem>
#include <QRect>
#include <QStringList>
#include <QTimer>
#include <QVector>

class BrowserCurrentViewFilter;
class DeviceMonitor;
class QKeyEvent;
class QObjColorProperty;
class QQuickWidget;
class QQuickWindow;
class StateMap;
class VelkBrowserController;
class VelkFontProperty;
class VelkScriptRoot;

class BrowserDeclarativeItem : public QQuickItem, public Property::Observer {
  Q_OBJECT
  Q_PROPERTY(QQuickItem* dragItem READ dragItem WRITE setDragItem)
  Q_PROPERTY(int snapShotPageWidth READ snapShotPageWidth NOTIFY snapShotPageWidthChanged)
  /// The deck (0 for deck A) that Enter in the song list loads the current song on; the skin
  /// follows the deck the DJ last worked.
  Q_PROPERTY(int focusedDeck READ focusedDeck WRITE setFocusedDeck NOTIFY focusedDeckChanged)
public:
  /// The values of "/Engine/Browser/CurrentView": which part of the browser has the focus.
  enum BrowserViewType { NoFocus = 0, Location = 1, FileList = 2, Search = 3, Filter = 4 };

  explicit BrowserDeclarativeItem(QQuickItem* parent = nullptr);
  ~BrowserDeclarativeItem() override;

  QQuickItem* dragItem() const { return _dragItem; }
  void setDragItem(QQuickItem* item);
  int snapShotPageWidth() const { return _snapShotPageWidth; }
  int focusedDeck() const { return _focusedDeck; }
  void setFocusedDeck(int deckIndex);

  /// The item's rectangle in the QML view's coordinates; null without a browser shown in the main
  /// window. The view shows Qt's tool tips inside it only.
  Q_INVOKABLE QRect browserViewRect() const;
  /// A point of a widget in the QML view's coordinates; (0, 0) when the view is not in the window.
  QPoint mapToViewport(QWidget* from, const QPoint& point) const;
  /// Whether the browser has a size, its skin and both restored states; the first true tells the
  /// context object that the browser is ready.
  bool isReady();

  /// The scheme colours the browser is dressed in, in the order of SchemeColour.
  static QStringList schemeColourPaths();

  VelkBrowserController* controller() const { return _controller; }
  int currentView() const { return _currentView; }

  // ---- Commands (BrowserCommands.cpp) ------------------------------------------------------------

  void stateChanged(Property* property) override;
  /// Carries out one triggered command property.
  void triggerKeyAction(Property* property);
  /// A key press and release to the focused view (tree or song list); Shift is added when allowed
  /// and "/Engine/ControlStates/Shift" is held.
  void sendKeyToCurrentView(int key, bool allowShift);
  /// Writes the song list's current song's path into the deck's "TrackName".
  void loadTrackToDeck(int deckIndex);
  /// Gives the song list's focus back to the tree when the list has no rows (run by a 0 ms timer
  /// after the list got the focus).
  void checkEmptyList();
  /// How long a run of "CurrentItemShift" steps carries its fraction: 1000 ms unless a test says.
  void setShiftInterval(int milliseconds) { _shiftInterval = milliseconds; }

signals:
  void snapShotPageWidthChanged();
  void focusedDeckChanged();

protected:
  void componentComplete() override;
  void geometryChanged(const QRectF& newGeometry, const QRectF& oldGeometry) override;
  void itemChange(ItemChange change, const ItemChangeData& value) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

private slots:
  void setupGeometry();
  void fontPropertyChanged();
  void skinColorChanged();
  void updateSkin();
  void saveBrowserHeaderState();
  void saveBrowserSplitterState();
  void browserDestroyed();
  void _viewItemEntered(const QModelIndex& index);
  void onSnapShotPageWidth(int width);

private:
  struct DeckLoadEntry {
    int deckIndex = 0;
    ilx::RefPtr<Property> trackName;
    ilx::RefPtr<Property> loadTrackToDeck;
  };

  void _setUpProperties();
  /// Creates the controller once the item is complete, in a window and visible.
  void _createControllerWhenShown(QQuickWindow* window);
  /// The controller with the song database, the roots' providers and the drive monitor: made on
  /// first need, once in the item's life.
  void _createController();
  /// Puts the veto on "/Engine/Browser/CurrentView" for the controller there is (none at first).
  void _installViewFilter();
  Property* _observe(const char* path);
  void tryLoadHeaderState(bool force);
  void tryLoadSplitterState(bool force);
  void tryLoadLastLocation(bool force);
  /// The main window, when it holds both the controller and the QML view; null otherwise.
  QWidget* _commonWindow() const;
  /// The QML view that shows this item; null when there is none in the main window.
  QQuickWidget* _view() const;
  /// The controller's widgets whose events the item filters: the two views and the snapshots page.
  QList<QWidget*> _watchedWidgets() const;
  /// The item's rectangle in the scene, which the view draws 1:1 into its widget.
  QRect _sceneRect() const;
  void _setCurrentViewIndex(int index);
  /// Enter loads the song list's current song, Delete removes the selected songs; true when taken.
  bool _songListKey(const QKeyEvent& press);
  int _currentViewIndex() const;
  void _selectRoot(const QString& rootPath);
  void _switchToSnapshots();
  // ---- Editing commands (BrowserEditingCommands.cpp) ----------------------------------------------
  /// Whether the property is one of the commands that edit the library, preview or analyse.
  bool _isEditingCommand(const Property* property) const;
  void _triggerEditingCommand(const Property* property);
  void _addToMarked(const QModelIndex& mark, const QString& rootPath);
  void _toggleTrackPreview();
  void _createAtTarget(const Property* property);

  VelkBrowserController* _controller = nullptr;
  bool _controllerCreated = false;
  // The database's root is to be selected once the controller is there.
  bool _lastLocationPending = false;
  int _focusedDeck = 0;
  QPointer<QQuickItem> _dragItem;
  // Deleted by the destructor: with it the device notifications end. Another browser item may
  // have deleted it first.
  QPointer<DeviceMonitor> _deviceMonitor;
  VelkScriptRoot* _scriptRoot = nullptr;
  ilx::RefPtr<StateMap> _stateMap;
  KeyboardStateHandle _keyboardState;
  ilx::RefPtr<Property> _shift;
  ilx::RefPtr<Property> _currentViewProperty;
  ilx::RefPtr<Property> _moveToPreviousItem;
  ilx::RefPtr<Property> _moveToNextItem;
  ilx::RefPtr<Property> _currentItemShift;
  ilx::RefPtr<Property> _enter;
  ilx::RefPtr<Property> _selectAll;
  ilx::RefPtr<Property> _jumpToCrates;
  ilx::RefPtr<Property> _jumpToPlaylists;
  ilx::RefPtr<Property> _jumpToDatabase;
  ilx::RefPtr<Property> _jumpToFiles;
  ilx::RefPtr<Property> _addItemToCurrentCrate;
  ilx::RefPtr<Property> _addItemToCurrentPlaylist;
  ilx::RefPtr<Property> _trackPreview;
  ilx::RefPtr<Property> _create;
  ilx::RefPtr<Property> _createCrate;
  ilx::RefPtr<Property> _createPlaylist;
  ilx::RefPtr<Property> _rename;
  ilx::RefPtr<Property> _delete;
  ilx::RefPtr<Property> _analyseSong;
  ilx::RefPtr<Property> _refreshFileListView;
  ilx::RefPtr<Property> _switchToSnapshotsProperty;
  QList<Property*> _observedList;
  ilx::RefPtr<Property> _headerState;
  ilx::RefPtr<Property> _splitterState;
  ilx::RefPtr<Property> _lastCurrentLocationItem;
  ilx::RefPtr<Property> _previewState;
  int _currentView = 0;
  ilx::RefPtr<BrowserCurrentViewFilter> _viewFilter;
  QBasicTimer _emptyListTimer;
  QVector<DeckLoadEntry> _deckEntries;
  ilx::RefPtr<Property> _previewPath;
  QList<QPersistentModelIndex> _snapshotReturnPath;
  ilx::RefPtr<Property> _selectSkin;
  ilx::RefPtr<Property> _selectScheme;
  enum SchemeColour {
    FontLight,
    BrowserText,
    InvalidText,
    PlayedText,
    SelectedHeaderText,
    HighlightedText,
    ScrollBarBackground,
    ScrollBarHandle,
    Background,
    RowColorEven,
    RowColorOdd,
    Highlight,
    InactiveHighlight,
    HeaderText,
    HeaderDot,
    HeadlineBackground,
    SchemeColourCount
  };
  QObjColorProperty* _colours[SchemeColourCount] = {};
  VelkFontProperty* _headerFont = nullptr;
  VelkFontProperty* _browserFont = nullptr;
  QTimer _skinTimer;
  QRectF _geometry;
  bool _skinApplied = false;
  bool _headerLoaded = false;
  bool _splitterLoaded = false;
  bool _readySignalled = false;
  // Set once the controller lies in the main window: only then does it show.
  bool _inWindow = false;
  int _snapShotPageWidth = 0;
  QBasicTimer _shiftTimer;
  int _shiftInterval = 1000;
  float _shiftRemainder = 0.0f;
  bool _savingHeader = false;
  bool _savingSplitter = false;
};
