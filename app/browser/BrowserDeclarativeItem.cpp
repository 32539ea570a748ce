/*
 * Ties a widget browser to a QML item: the item creates the controller, places it over its own
 * area of the skin, colours it and keeps its layout in state properties. componentComplete
 * subscribes the properties, and the controller follows once the item shows in a window or a
 * command needs it. Header, splitter and skin each raise a flag when applied; together with a size
 * they make the item ready, and only then is the widget given its place. Layout changes in the
 * widgets are written back under a guard flag. The main window may delete the controller first, so
 * its pointer is checked before use.
 */
#include "app/browser/BrowserDeclarativeItem.h"

#include "app/browser/BrowserCurrentViewFilter.h"
#include "app/browser/SongListHeader.h"
#include "app/browser/VelkAudioDataTableModel.h"
#include "app/browser/VelkBrowserController.h"
#include "app/browser/VelkBrowserModel.h"
#include "app/library/DeviceMonitor.h"
#include "app/library/MediaItem.h"
#include "app/panel/PanelServices.h"
#include "app/panel/QObjColorProperty.h"
#include "app/panel/VelkFontProperty.h"
#include "app/panel/VelkScriptRoot.h"
#include "common/state/StateMap.h"
#include "common/state/translators/ByteArrayTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/StringTranslator.h"

#include <QApplication>
#include <QDebug>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QQmlContext>
#include <QQuickWidget>
#include <QScrollBar>
#include <QStyle>

namespace {

// The widths of the song list's columns when no stored header state restores.
const std::pair<int, int> kDefaultSectionWidths[] = {{0, 160}, {1, 160}, {2, 160}, {3, 64},  {4, 64},  {5, 40},
                                                     {7, 80},  {11, 40}, {12, 80}, {13, 40}, {15, 160}};

}  // namespace

// The position in this list is the index under which _setUpProperties stores the colour in
// _colours, and updateSkin reads it by the SchemeColour values. An entry added, removed or moved
// here needs the same change in that enum.
QStringList BrowserDeclarativeItem::schemeColourPaths() {
  // In the order the item asks for them.
  return {QStringLiteral("/Scheme/Font/Light"),
          QStringLiteral("/Scheme/Browser/Text"),
          QStringLiteral("/Scheme/Browser/InvalidText"),
          QStringLiteral("/Scheme/Browser/PlayedText"),
          QStringLiteral("/Scheme/Browser/SelectedHeaderText"),
          QStringLiteral("/Scheme/Browser/HighlightedText"),
          QStringLiteral("/Scheme/ScrollBar/Background"),
          QStringLiteral("/Scheme/ScrollBar/Handle"),
          QStringLiteral("/Scheme/Background"),
          QStringLiteral("/Scheme/Browser/RowColorEven"),
          QStringLiteral("/Scheme/Browser/RowColorOdd"),
          QStringLiteral("/Scheme/Highlight"),
          QStringLiteral("/Scheme/Browser/InactiveHighlight"),
          QStringLiteral("/Scheme/Browser/HeaderText"),
          QStringLiteral("/Scheme/Browser/HeaderDot"),
          QStringLiteral("/Scheme/Browser/HeadlineBackground")};
}

BrowserDeclarativeItem::BrowserDeclarativeItem(QQuickItem* parent) : QQuickItem(parent) {
  // Single shot with no delay: a scheme change can report many colours and fonts in a row, and
  // each start only restarts the timer, so updateSkin runs once when control returns to the event
  // loop.
  _skinTimer.setSingleShot(true);
  _skinTimer.setInterval(0);
  connect(&_skinTimer, &QTimer::timeout, this, &BrowserDeclarativeItem::updateSkin);
}

// The order matters: first the states are saved while the widgets can still be read, then the
// filter and the connections are taken off, and only then is the controller deleted.
BrowserDeclarativeItem::~BrowserDeclarativeItem() {
  if (_headerState && _controller)
    saveBrowserHeaderState();
  if (_controller && _lastCurrentLocationItem) {
    const ilx::RefPtr<StringTranslator> text = _lastCurrentLocationItem->stringTranslator();
    MediaItem* item = _controller->itemFromIndex(_controller->locationView()->currentIndex());
    // An item without a folder leaves the stored location as it was.
    if (text && item && item->folder())
      text->setString(item->folder()->path());
  }
  if (_viewFilter && _currentViewProperty) {
    _currentViewProperty->removeFilter(_viewFilter.get());
    _viewFilter = nullptr;
  }
  if (_controller) {
    // A widget being destroyed is read no more: nothing of the controller reaches the item from
    // here on.
    for (QObject* sender : std::initializer_list<QObject*>{_controller, _controller->fileListView()->header(),
                                                           _controller->fileListView(), _controller->locationView()})
      disconnect(sender, nullptr, this, nullptr);
    // The watched widgets still send events while the controller deletes them, when it is no
    // controller any more.
    for (QWidget* watched : _watchedWidgets())
      watched->removeEventFilter(this);
    // The destroyed signal was disconnected above, so browserDestroyed does not run and the
    // pointer is cleared by hand.
    delete _controller;
    _controller = nullptr;
  }
  // Goes after the controller, which was given the monitor when it was built. If the monitor is
  // already gone or was never made, this deletes null, which does nothing.
  delete _deviceMonitor.data();
  // Another browser item may have registered itself in the meantime, and its registration must
  // stay.
  if (_scriptRoot && _scriptRoot->browserItem() == this)
    _scriptRoot->clearBrowserItem();
  // The observer part detaches from every property once the members are gone.
  _shiftTimer.stop();
}

// ---- Completion --------------------------------------------------------------------------------

void BrowserDeclarativeItem::componentComplete() {
  QQmlContext* context = qmlContext(this);
  // Without a "Velk" context property of the right type there is no state map, and
  // _setUpProperties and _installViewFilter return at once.
  _scriptRoot = context ? qobject_cast<VelkScriptRoot*>(context->contextProperty("Velk").value<QObject*>()) : nullptr;
  if (_scriptRoot) {
    _keyboardState = KeyboardStateHandle::create(QStringLiteral("All"), _scriptRoot);
    _stateMap = _scriptRoot->stateMap();
    _scriptRoot->setBrowserItem(this);
  }
  // The properties come first, because the filter is put on one of them.
  _setUpProperties();
  _installViewFilter();
  QQuickItem::componentComplete();
  // Has to follow the base call: until then isComponentComplete() is false and _createController
  // refuses. For the same reason a command reported during the set-up above cannot create the
  // controller too early.
  _createControllerWhenShown(window());
}

void BrowserDeclarativeItem::_installViewFilter() {
  // The veto asks the controller for the song list's rows: until there is one, there is no song
  // list to focus.
  if (!_scriptRoot || !_currentViewProperty)
    return;
  // Runs twice: at completion, mostly without a controller, and again from _createController. The
  // filter keeps the controller it was built with, so the old one is replaced rather than updated.
  if (_viewFilter)
    _currentViewProperty->removeFilter(_viewFilter.get());
  _viewFilter = new BrowserCurrentViewFilter(_controller);
  _currentViewProperty->addFilter(_viewFilter.get());
}

// Called at completion and on changes of scene or visibility, so whichever condition is met last
// creates the controller.
void BrowserDeclarativeItem::_createControllerWhenShown(QQuickWindow* window) {
  // A skin loaded without a window (or with the browser hidden) opens no song database, starts
  // no iPod discovery and watches no drives until the browser first shows.
  if (window && isVisible())
    _createController();
}

void BrowserDeclarativeItem::_createController() {
  // Once only: the song database is opened once, and a controller the main window deleted with
  // itself does not come back.
  if (_controllerCreated || !isComponentComplete())
    return;
  // Set before anything is built, so that a call arriving during the set-up below returns at once.
  _controllerCreated = true;
  _deviceMonitor = DeviceMonitor::instance();
  _controller = new VelkBrowserController(_scriptRoot, _deviceMonitor, _scriptRoot);

  connect(_controller, &QSplitter::splitterMoved, this, &BrowserDeclarativeItem::saveBrowserSplitterState);
  connect(_controller, &VelkBrowserController::fileListSectionVisibilityChanged, this,
          &BrowserDeclarativeItem::saveBrowserHeaderState);
  QHeaderView* header = _controller->fileListView()->header();
  connect(header, &QHeaderView::sectionResized, this, &BrowserDeclarativeItem::saveBrowserHeaderState);
  connect(header, &QHeaderView::sectionClicked, this, &BrowserDeclarativeItem::saveBrowserHeaderState);
  // Queued, so that the header state is saved after the view has finished handling the double
  // click.
  for (VelkTreeView* view : {_controller->fileListView(), _controller->locationView()})
    connect(view, &VelkTreeView::shiftDoubleClicked, this, &BrowserDeclarativeItem::saveBrowserHeaderState,
            Qt::QueuedConnection);
  connect(_controller, &VelkBrowserController::snapShotPageWidth, this, &BrowserDeclarativeItem::onSnapShotPageWidth);
  // Covers the case that the main window deletes the controller before the item goes.
  connect(_controller, &QObject::destroyed, this, &BrowserDeclarativeItem::browserDestroyed);

  // On Linux the monitor watches the mount table; the window handle is not needed.
  _deviceMonitor->registerForDevices(0);

  for (QWidget* watched : _watchedWidgets())
    watched->installEventFilter(this);
  for (VelkTreeView* view : {_controller->locationView(), _controller->fileListView()})
    connect(view, &QAbstractItemView::entered, this, &BrowserDeclarativeItem::_viewItemEntered);

  // States that arrived before the controller were waiting for it.
  tryLoadHeaderState(false);
  // Not forced, like the header above: if the property has no translator yet, the defaults are not
  // applied and the loaded flag stays off until the state reports itself.
  tryLoadSplitterState(false);
  if (_lastLocationPending)
    tryLoadLastLocation(true);
  // Only takes over the index, without moving the focus. Changes reported before the controller
  // existed were not recorded in _currentView.
  _currentView = _currentViewIndex();

  PanelServices* services = _scriptRoot ? _scriptRoot->services() : nullptr;
  QWidget* window = services ? services->mainWindow() : nullptr;
  // Replaces the filter from completion, which had no controller and so refused the song list
  // every time.
  _installViewFilter();
  // A browser never becomes a window of its own: without the main window it stays hidden.
  if (_scriptRoot && window) {
    _controller->setParent(window);
    if (QStyle* style = services->widgetStyle()) {
      // A widget's style is not passed on to its children, so each one gets it separately.
      _controller->setStyle(style);
      for (QWidget* widget : _controller->findChildren<QWidget*>())
        widget->setStyle(style);
    }
    // One pixel just outside the window's top left corner: the widget can be shown without being
    // seen until setupGeometry gives it its place.
    _controller->setGeometry(-1, -1, 1, 1);
    _controller->show();
    // From here on itemChange may show and hide the controller. Earlier, without a parent, showing
    // it would have opened a separate window.
    _inWindow = true;
    // A command can create the controller while the item is hidden, so the item's visibility is
    // taken over.
    _controller->setVisible(isVisible());
  }

  // Earlier runs of updateSkin returned without a controller, so the skin is applied now.
  _skinTimer.start();
}

Property* BrowserDeclarativeItem::_observe(const char* path) {
  Property* property = _stateMap->getProperty(path);
  property->addObserver(this);
  // Listed after subscribing: a state reported from within addObserver does not find the property
  // here and triggers nothing.
  _observedList.append(property);
  return property;
}

void BrowserDeclarativeItem::_setUpProperties() {
  if (!_stateMap)
    return;
  // Not observed, since its value is only read when a key is sent.
  _shift = _stateMap->getProperty("/Engine/ControlStates/Shift");
  // Each command is kept only once subscribed: one that is already on at set-up does not fire.
  _currentViewProperty = _observe("/Engine/Browser/CurrentView");
  _moveToPreviousItem = _observe("/Engine/Browser/MoveToPreviousItem");
  _moveToNextItem = _observe("/Engine/Browser/MoveToNextItem");
  _currentItemShift = _observe("/Engine/Browser/CurrentItemShift");
  _enter = _observe("/Engine/Browser/Enter");
  _selectAll = _observe("/Engine/Browser/SelectAll");
  _jumpToCrates = _observe("/Engine/Browser/JumpToCrates");
  _jumpToPlaylists = _observe("/Engine/Browser/JumpToPlaylists");
  _jumpToDatabase = _observe("/Engine/Browser/JumpToDatabase");
  _jumpToFiles = _observe("/Engine/Browser/JumpToFiles");
  _addItemToCurrentCrate = _observe("/Engine/Browser/AddItemToCurrentCrate");
  _addItemToCurrentPlaylist = _observe("/Engine/Browser/AddItemToCurrentPlaylist");
  _trackPreview = _observe("/Engine/Browser/TrackPreview");
  _create = _observe("/Engine/Browser/Create");
  _createCrate = _observe("/Engine/Browser/CreateCrate");
  _createPlaylist = _observe("/Engine/Browser/CreatePlaylist");
  _rename = _observe("/Engine/Browser/Rename");
  _delete = _observe("/Engine/Browser/Delete");
  _analyseSong = _observe("/Engine/Browser/AnalyseSong");
  _refreshFileListView = _observe("/Engine/Browser/RefreshFileListView");
  _switchToSnapshotsProperty = _observe("/Engine/Browser/SwitchToSnapshots");

  _deckEntries.resize(4);
  for (int i = 0; i < 4; ++i) {
    DeckLoadEntry& entry = _deckEntries[i];
    entry.deckIndex = i;
    // The paths count decks from 1 and the entries from 0: i = 2 gives
    // "/Engine/Deck3/Deck/TrackName".
    entry.trackName = _stateMap->getProperty(
        QStringLiteral("/Engine/%1/Deck/TrackName").arg(QStringLiteral("Deck%1").arg(i + 1)).toStdString());
    entry.loadTrackToDeck =
        _observe(QStringLiteral("/Engine/Deck%1/Deck/LoadTrackToDeck").arg(i + 1).toUtf8().constData());
  }

  // Unlike the commands, these properties are stored before the item subscribes. A state that is
  // reported while subscribing is therefore recognised in stateChanged.
  _headerState = _stateMap->getProperty("/Engine/Browser/HeaderState");
  _headerState->addObserver(this);
  _splitterState = _stateMap->getProperty("/Engine/Browser/SplitterState");
  _splitterState->addObserver(this);
  _lastCurrentLocationItem = _stateMap->getProperty("/Engine/Browser/LastCurrentLocationItem");
  _lastCurrentLocationItem->addObserver(this);
  _previewPath = _stateMap->getProperty("/Engine/Master/TrackPreviewPath");
  _previewState = _stateMap->getProperty("/Engine/Browser/TrackPreviewState");
  _selectSkin = _stateMap->getProperty("/GUI/SelectSkin");
  _selectSkin->addObserver(this);
  _selectScheme = _stateMap->getProperty("/GUI/SelectScheme");
  _selectScheme->addObserver(this);

  const QStringList colourPaths = schemeColourPaths();
  // Relies on the list having at least SchemeColourCount paths; a shorter list would be read past
  // its end.
  for (int colour = 0; colour < SchemeColourCount; ++colour) {
    _colours[colour] = _scriptRoot->getColorProperty(colourPaths[colour]);
    connect(_colours[colour], &QObjColorProperty::colorChanged, this, &BrowserDeclarativeItem::skinColorChanged);
  }
  _headerFont = _scriptRoot->getPlatformFontProperty(QStringLiteral("/Scheme/Browser/Fonts/HeaderView"));
  _browserFont = _scriptRoot->getPlatformFontProperty(QStringLiteral("/Scheme/Browser/Fonts/Browser"));
  for (VelkFontProperty* font : {_headerFont, _browserFont})
    connect(font, &VelkFontProperty::fontChanged, this, &BrowserDeclarativeItem::fontPropertyChanged);
}

// ---- Restored states ---------------------------------------------------------------------------

void BrowserDeclarativeItem::tryLoadHeaderState(bool force) {
  // Ends with a usable header in both cases, restored or default, and raises _headerLoaded. The
  // exception is a property without a translator when force is off: then the call returns early
  // and a later report has to finish the job.
  if (!_controller || !_headerState)
    return;
  QHeaderView* header = _controller->fileListView()->header();
  bool restored = false;
  if (const ilx::RefPtr<ByteArrayTranslator> bytes = _headerState->translatorAs<ByteArrayTranslator>()) {
    const QByteArray state = bytes->bytearray();
    // An empty state means nothing has been stored yet: the default widths apply without a
    // warning.
    if (!state.isEmpty()) {
      restored = header->restoreState(state);
      if (!restored)
        qWarning() << "GUI(Browser):" << Q_FUNC_INFO << "Error restoring Browser File List header state";
    }
  } else {
    qDebug() << "GUI(Browser):" << Q_FUNC_INFO << "No translator";
    if (!force)
      return;
  }
  if (!restored) {
    // Sections not in the table, such as 6 or 8, keep the width they have.
    for (const auto& [section, width] : kDefaultSectionWidths)
      header->resizeSection(section, width);
  }
  _controller->songListHeader()->updateSearchColumns();
  _headerLoaded = true;
  // Posted to the event loop, so the layout is set after the current call chain has ended. With
  // the item as context the call is dropped if the item is destroyed before that.
  if (isReady())
    QTimer::singleShot(0, this, &BrowserDeclarativeItem::setupGeometry);
}

void BrowserDeclarativeItem::tryLoadSplitterState(bool force) {
  if (!_controller || !_splitterState)
    return;
  // An empty or unreadable state makes restoreState return false, which leads to the default sizes
  // below.
  bool restored = false;
  if (const ilx::RefPtr<ByteArrayTranslator> bytes = _splitterState->translatorAs<ByteArrayTranslator>()) {
    restored = _controller->restoreState(bytes->bytearray());
  } else {
    qDebug() << "GUI(Browser):" << Q_FUNC_INFO << "No translator";
    if (!force)
      return;
  }
  // The splitter keeps its overall size and shares it in this proportion: at a width of 640 that
  // is about 110 and 530, as far as minimum sizes allow.
  if (!restored)
    _controller->setSizes({220, 1060});
  _splitterLoaded = true;
  if (isReady())
    QTimer::singleShot(0, this, &BrowserDeclarativeItem::setupGeometry);
}

void BrowserDeclarativeItem::tryLoadLastLocation(bool force) {
  // The stored folder is not used: the browser always comes back on the database's root.
  // A request before the controller (the stored state comes as the item subscribes) waits for it.
  if (force && !_controller)
    _lastLocationPending = true;
  else if (force)
    _selectRoot(QStringLiteral("/Database/"));
}

void BrowserDeclarativeItem::saveBrowserHeaderState() {
  const ilx::RefPtr<ByteArrayTranslator> bytes =
      _headerState ? _headerState->translatorAs<ByteArrayTranslator>() : nullptr;
  if (!bytes || !_controller)
    return;
  // The write can come back through stateChanged while the call is still running; the flag keeps
  // it from restoring the header.
  _savingHeader = true;
  bytes->setBytearray(_controller->fileListView()->header()->saveState());
  _savingHeader = false;
}

void BrowserDeclarativeItem::saveBrowserSplitterState() {
  const ilx::RefPtr<ByteArrayTranslator> bytes =
      _splitterState ? _splitterState->translatorAs<ByteArrayTranslator>() : nullptr;
  if (!bytes || !_controller)
    return;
  // Same guard as for the header: a restore during a drag of the handle would work against the
  // user's movement.
  _savingSplitter = true;
  bytes->setBytearray(_controller->saveState());
  _savingSplitter = false;
}

// ---- Geometry and readiness --------------------------------------------------------------------

bool BrowserDeclarativeItem::isReady() {
  // One side other than 0 is enough for a size. The three flags are raised only by methods that
  // first check for a controller, so a ready item has had one, though it may since have been
  // deleted.
  const bool ready =
      (_geometry.width() != 0 || _geometry.height() != 0) && _skinApplied && _headerLoaded && _splitterLoaded;
  // Asking has a side effect: the first time the answer is yes, the script root is told, and never
  // again after that.
  if (ready && !_readySignalled) {
    _readySignalled = true;
    if (_scriptRoot)
      _scriptRoot->setBrowserReady();
  }
  return ready;
}

// Needs a controller; the callers check for it.
QList<QWidget*> BrowserDeclarativeItem::_watchedWidgets() const {
  return {_controller->locationView(), _controller->fileListView(), _controller->snapshotsPage()};
}

// A QQuickWidget renders its scene through an internal quick window, and that is what the item's
// window() returns. The widget is found by comparing the two among the main window's children.
// Null while the item has no window or there is no main window.
QQuickWidget* BrowserDeclarativeItem::_view() const {
  PanelServices* services = _scriptRoot ? _scriptRoot->services() : nullptr;
  QWidget* window = services ? services->mainWindow() : nullptr;
  if (!window || !this->window())
    return nullptr;
  for (QQuickWidget* view : window->findChildren<QQuickWidget*>())
    if (view->quickWindow() == this->window())
      return view;
  return nullptr;
}

// A result other than null promises that the controller and the view both exist and lie inside
// this window. Callers rely on that when they use _view() unchecked and when they map coordinates,
// since mapTo needs an ancestor.
QWidget* BrowserDeclarativeItem::_commonWindow() const {
  PanelServices* services = _scriptRoot ? _scriptRoot->services() : nullptr;
  QWidget* window = services ? services->mainWindow() : nullptr;
  QQuickWidget* view = _view();
  if (!_controller || !window || !view || !window->isAncestorOf(_controller) || !window->isAncestorOf(view))
    return nullptr;
  return window;
}

// An empty rectangle tells the caller that the browser is not placed in the main window.
QRect BrowserDeclarativeItem::browserViewRect() const {
  if (!_commonWindow())
    return QRect();
  return _sceneRect();
}

QRect BrowserDeclarativeItem::_sceneRect() const {
  const QRectF scene = mapRectToScene(QRectF(0, 0, width(), height()));
  // The corners are rounded, not the size, so that the edges meet those of neighbouring items.
  // From x = 10.4 with a width of 100.4 the edges are 10 and 111, a width of 101; rounding the
  // width alone would give 100 and leave a gap of one pixel.
  const QPoint topLeft = scene.topLeft().toPoint();
  const QPoint bottomRight = scene.bottomRight().toPoint();
  return QRect(topLeft, QSize(bottomRight.x() - topLeft.x(), bottomRight.y() - topLeft.y()));
}

QPoint BrowserDeclarativeItem::mapToViewport(QWidget* from, const QPoint& point) const {
  PanelServices* services = _scriptRoot ? _scriptRoot->services() : nullptr;
  QWidget* window = services ? services->mainWindow() : nullptr;
  QQuickWidget* view = _view();
  if (!window || !view || !window->isAncestorOf(view))
    return QPoint();
  // Neither widget contains the other, so the way goes through the main window they share. With
  // the page at (300, 100) and the view at (0, 20), the point (5, 5) becomes (305, 105) in the
  // window and (305, 85) in the view.
  return view->mapFrom(window, from->mapTo(window, point));
}

void BrowserDeclarativeItem::setupGeometry() {
  QWidget* window = _commonWindow();
  if (!window)
    return;
  // The view draws its scene 1:1 into its own widget.
  const QRect scene = _sceneRect();
  // The controller is a child of the main window, so the scene position is first mapped from the
  // view to the window.
  _controller->setGeometry(QRect(_view()->mapTo(window, scene.topLeft()), scene.size()));
  // The view lies in the same window and covers the same area, so the browser has to be stacked
  // above it.
  _controller->raise();
}

void BrowserDeclarativeItem::geometryChanged(const QRectF& newGeometry, const QRectF& oldGeometry) {
  // Stored before the question below, because isReady reads it: the first real size may be the
  // last thing that was missing.
  _geometry = newGeometry;
  if (isReady())
    setupGeometry();
  QQuickItem::geometryChanged(newGeometry, oldGeometry);
}

void BrowserDeclarativeItem::itemChange(ItemChange change, const ItemChangeData& value) {
  // Only once the controller is inside the main window. _createController takes over the
  // visibility itself when it puts it there.
  if (change == ItemVisibleHasChanged && _controller && _inWindow)
    _controller->setVisible(value.boolValue);
  QQuickItem::itemChange(change, value);
  // The new window is passed with the change. It is null when the item leaves its scene, and then
  // nothing is created.
  if (change == ItemSceneChange)
    _createControllerWhenShown(value.window);
  else if (change == ItemVisibleHasChanged)
    _createControllerWhenShown(window());
}

// ---- Skin ----------------------------------------------------------------------------------------

void BrowserDeclarativeItem::fontPropertyChanged() {
  _skinTimer.start();
}

void BrowserDeclarativeItem::skinColorChanged() {
  _skinTimer.start();
}

void BrowserDeclarativeItem::updateSkin() {
  // The state map stands for the colours and fonts too: _setUpProperties fills them only if there
  // is one.
  if (!_controller || !_stateMap)
    return;
  auto colour = [this](SchemeColour which) { return _colours[which]->color(); };

  // Starts from the present palette, so roles that are not set here keep their colours. The
  // palettes for the menu, the scroll bars and the headers are copies of this one with a few roles
  // changed.
  QPalette base = _controller->palette();
  base.setColor(QPalette::All, QPalette::WindowText, colour(FontLight));
  base.setColor(QPalette::All, QPalette::ButtonText, colour(FontLight));
  base.setColor(QPalette::All, QPalette::Text, colour(BrowserText));
  base.setColor(QPalette::All, QPalette::HighlightedText, colour(HighlightedText));
  base.setColor(QPalette::All, QPalette::Window, colour(Background));
  base.setColor(QPalette::All, QPalette::Base, colour(RowColorEven));
  base.setColor(QPalette::All, QPalette::AlternateBase, colour(RowColorOdd));
  base.setColor(QPalette::All, QPalette::Highlight, colour(Highlight));
  // Has to come after the line for all groups, which would otherwise overwrite the colour for the
  // inactive one.
  base.setBrush(QPalette::Inactive, QPalette::Highlight, QBrush(colour(InactiveHighlight)));
  _controller->setPalette(base);

  QPalette menu = base;
  menu.setColor(QPalette::All, QPalette::ButtonText, colour(BrowserText));
  // A factor of 200 halves the brightness: a value of 240 becomes 120.
  menu.setColor(QPalette::All, QPalette::Text, colour(BrowserText).darker(200));
  menu.setColor(QPalette::All, QPalette::Button, colour(RowColorEven));
  _controller->contextMenu()->setPalette(menu);

  QPalette scrollBars = base;
  scrollBars.setColor(QPalette::All, QPalette::Base, colour(ScrollBarBackground));
  scrollBars.setColor(QPalette::All, QPalette::Button, colour(ScrollBarHandle));
  // Goes through every widget of the application, so scroll bars outside the browser are coloured
  // too. A bar created later is not reached until the next run.
  for (QWidget* widget : QApplication::allWidgets())
    if (auto* bar = qobject_cast<QScrollBar*>(widget))
      bar->setPalette(scrollBars);

  _controller->tableModel()->setSchemeColors(colour(InvalidText), colour(PlayedText), colour(SelectedHeaderText));

  QPalette headers = base;
  headers.setBrush(QPalette::All, QPalette::ButtonText, QBrush(colour(HeaderText)));
  // The palette role carries the colour of the header's dot here, not that of a text.
  headers.setBrush(QPalette::All, QPalette::WindowText, QBrush(colour(HeaderDot)));
  headers.setBrush(QPalette::All, QPalette::Base, QBrush(colour(HeadlineBackground)));
  for (QHeaderView* header :
       {_controller->locationView()->header(), _controller->fileListView()->header(), _controller->locationHeader()})
    header->setPalette(headers);

  // Child widgets without a font of their own take over the controller's. The headers get theirs
  // separately below.
  _controller->setFont(_browserFont->font());
  _controller->contextMenu()->setFont(_browserFont->font());
  _controller->locationHeader()->setFont(_headerFont->font());
  _controller->fileListView()->header()->setFont(_headerFont->font());

  _skinApplied = true;
  // Hands over an item that was set before the controller existed.
  _controller->setDragItem(_dragItem);
  if (isReady())
    QTimer::singleShot(0, this, &BrowserDeclarativeItem::setupGeometry);
  _controller->update();
}

void BrowserDeclarativeItem::setDragItem(QQuickItem* item) {
  // Kept even without a controller; updateSkin passes it on later.
  _dragItem = item;
  if (_controller)
    _controller->setDragItem(item);
}

void BrowserDeclarativeItem::onSnapShotPageWidth(int width) {
  // Keeps the width for the skin to read and announces each report, also one with the same value.
  _snapShotPageWidth = width;
  emit snapShotPageWidthChanged();
}

void BrowserDeclarativeItem::browserDestroyed() {
  // _controllerCreated stays set, so no new controller is made after this one.
  _controller = nullptr;
}

// ---- Tool tips and events ------------------------------------------------------------------------

void BrowserDeclarativeItem::_viewItemEntered(const QModelIndex& index) {
  // Stays empty for an invalid index or a row without an item, which clears the tool tip of the
  // row before.
  QString text;
  if (_controller && index.isValid()) {
    // Both views are connected to this slot, so the sender decides which model the index belongs
    // to. Called directly, outside a signal, it would find no sender and clear the text.
    if (sender() == _controller->locationView()) {
      if (MediaItem* item = _controller->itemFromIndex(index)) {
        const QString relative = item->folder() ? item->folder()->relativePath() : QString();
        // A folder whose relative path is empty shows its name instead, as do items without a
        // folder.
        text = relative.isEmpty() ? item->name() : relative;
      }
    } else if (sender() == _controller->fileListView()) {
      if (MediaItem* item = _controller->tableModel()->itemAt(index.row()))
        text = item->song() ? item->song()->path() : QString();
    }
  }
  if (_scriptRoot)
    _scriptRoot->setToolTip(text);
}

void BrowserDeclarativeItem::setFocusedDeck(int deckIndex) {
  if (deckIndex == _focusedDeck)
    return;
  _focusedDeck = deckIndex;
  emit focusedDeckChanged();
}

// Returns true for keys the list itself must not see. Repeats of a held key do nothing but are
// still kept from the view. The controller has to exist, which eventFilter checks before calling.
bool BrowserDeclarativeItem::_songListKey(const QKeyEvent& press) {
  switch (press.key()) {
    case Qt::Key_Enter:
    case Qt::Key_Return:
      // A held Enter loads once.
      if (!press.isAutoRepeat())
        loadTrackToDeck(_focusedDeck);
      return true;
    case Qt::Key_Delete:
      if (!press.isAutoRepeat())
        _controller->fileListView()->removeSelectedIndexes();
      return true;
    default:
      return false;
  }
}

// Returning true ends the event here; everything else goes on to the base class and then to the
// watched widget.
bool BrowserDeclarativeItem::eventFilter(QObject* watched, QEvent* event) {
  if (_controller && watched == _controller->snapshotsPage()) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove: {
        // The skin draws the snapshots page under the empty widget: its mouse events go there.
        auto* mouse = static_cast<QMouseEvent*>(event);
        mouse->ignore();
        if (QQuickWidget* view = _view()) {
          // The position is converted to the view's coordinates, while the global position and the
          // buttons stay the same. The copy is sent at once, so it can live on the stack.
          QMouseEvent copy(mouse->type(), mapToViewport(_controller->snapshotsPage(), mouse->pos()), mouse->globalPos(),
                           mouse->button(), mouse->buttons(), mouse->modifiers());
          QCoreApplication::sendEvent(view, &copy);
        }
        return true;
      }
      case QEvent::Show:
        // Makes sure that _view() is not null below. The skin is then repainted just where the
        // page lies.
        if (_commonWindow()) {
          QWidget* page = _controller->snapshotsPage();
          _view()->update(QRect(mapToViewport(page, QPoint(0, 0)), page->size()));
        }
        break;
      default:
        break;
    }
  } else if (_controller && watched == _controller->fileListView() && event->type() == QEvent::KeyPress) {
    // Only presses are handled here. Keys that _songListKey does not know, arrow keys among them,
    // reach the list as usual.
    if (_songListKey(*static_cast<QKeyEvent*>(event)))
      return true;
  } else if (_controller && event->type() == QEvent::FocusIn &&
             (watched == _controller->locationView() || watched == _controller->fileListView())) {
    const int view = watched == _controller->locationView() ? Location : FileList;
    // Focus gained by a click or the Tab key is written to the property, and stateChanged then
    // makes the view current. The event itself still goes on to the widget.
    if (view != _currentView)
      _setCurrentViewIndex(view);
  }
  return QQuickItem::eventFilter(watched, event);
}
