// The engine's browser commands as the browser's QML item carries them out: synthetic arrow keys to
// the focused view, jumps in the location tree, the snapshots toggle, the song list's reload, the
// focus bookkeeping of "/Engine/Browser/CurrentView", and the deck-load road, which writes the
// song list's current song into a deck's "TrackName" (the deck does the rest).

#include "app/browser/BrowserDeclarativeItem.h"

#include "app/browser/VelkAudioDataTableModel.h"
#include "app/browser/VelkBrowserController.h"
#include "app/browser/VelkBrowserModel.h"
#include "app/library/IDataProvider.h"
#include "app/library/MediaItem.h"
#include "app/panel/PanelServices.h"
#include "app/panel/VelkScriptRoot.h"
#include "common/state/translators/DeltaActionTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/StringTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"

#include <QCoreApplication>
#include <QDebug>
#include <QKeyEvent>
#include <QQuickWidget>
#include <QTimerEvent>
#include <cmath>

// Maps a missing property, a missing string-list translator and an index outside 0 to 5 to 0, so
// callers get a usable view index: 3 stays 3, while -1 and 7 become 0.
int BrowserDeclarativeItem::_currentViewIndex() const {
  const ilx::RefPtr<StringListTranslator> list =
      _currentViewProperty ? _currentViewProperty->translatorAs<StringListTranslator>() : nullptr;
  const int index = list ? list->index() : 0;
  return index < 0 || index > 5 ? 0 : index;
}

// Writes through the translator, which the view filter lets pass. _currentView is not touched
// here: it follows when the property reports the change to stateChanged. Without a string-list
// translator nothing happens.
void BrowserDeclarativeItem::_setCurrentViewIndex(int index) {
  if (const ilx::RefPtr<StringListTranslator> list =
          _currentViewProperty ? _currentViewProperty->translatorAs<StringListTranslator>() : nullptr)
    list->setIndex(index);
}

// Finds the source by comparing property pointers. The CurrentView property is in _observedList as
// well, so its own branch has to come before the list is searched, or a focus change would be
// looked at as a command.
void BrowserDeclarativeItem::stateChanged(Property* property) {
  if (property == _headerState.get()) {
    // The flag is up while saveBrowserHeaderState writes the property. Without it the header would
    // be restored from the state it has just saved.
    if (!_savingHeader)
      tryLoadHeaderState(true);
  } else if (property == _splitterState.get()) {
    if (!_savingSplitter)
      tryLoadSplitterState(true);
  } else if (property == _lastCurrentLocationItem.get()) {
    tryLoadLastLocation(true);
  } else if (property == _currentViewProperty.get()) {
    // A check still pending belongs to the previous focus change. It is started again below only
    // if the song list is the new view.
    _emptyListTimer.stop();
    const int view = _currentViewIndex();
    // A report of the view that is already current must not move the focus again. Without a
    // controller _currentView stays as it is, and _createController reads the property when it
    // runs.
    if (view == _currentView || !_controller)
      return;
    // Only the tree and the song list have a widget of their own here. For the other views this
    // gives null, and the focus goes to the widget that shows the skin.
    auto widgetOf = [this](int v) -> QAbstractItemView* {
      if (v == Location)
        return _controller->locationView();
      if (v == FileList)
        return _controller->fileListView();
      return nullptr;
    };
    if (QAbstractItemView* old = widgetOf(_currentView)) {
      old->update();
      old->viewport()->update();
    }
    // Set before setFocus, because the FocusIn event comes back through eventFilter. There it
    // finds the view already current and does not write the property a second time.
    _currentView = view;
    if (QAbstractItemView* focused = widgetOf(view))
      focused->setFocus(Qt::OtherFocusReason);
    else if (QQuickWidget* skin = _view())
      skin->setFocus(Qt::OtherFocusReason);
    // Views other than these four leave the keyboard handle as it was.
    if (view == Location || view == FileList)
      _keyboardState.reset();
    else if (view == Search || view == Filter)
      _keyboardState.raise();
    // A zero timer puts the check off until control is back in the event loop. The check may set
    // CurrentView itself, which should not happen in the middle of reporting this change.
    if (view == FileList)
      _emptyListTimer.start(0, this);
  } else if (_observedList.contains(property)) {
    const ilx::RefPtr<Translator> translator = property->translator();
    if (auto* action = dynamic_cast<ActionTriggerTranslator*>(translator.get())) {
      // Only the change to on is a command. The setState(false) below may report again, and that
      // report ends here without effect.
      if (action->state()) {
        triggerKeyAction(property);
        // The browser is these actions' one reader: it turns them off once done, so that a lamp
        // on the action goes out and the next press is a change again. A controller's release
        // finds it off already.
        action->setState(false);
      }
    } else if (auto* delta = dynamic_cast<DeltaActionTranslator*>(translator.get())) {
      // A delta of 0 is no movement, so a reset of the value triggers nothing.
      if (delta->value() != 0.0f)
        triggerKeyAction(property);
    }
  } else if (property == _selectSkin.get() || property == _selectScheme.get()) {
    _skinTimer.start();
  }
}

void BrowserDeclarativeItem::timerEvent(QTimerEvent* event) {
  if (event->timerId() == _emptyListTimer.timerId()) {
    // A basic timer repeats until it is stopped, so a one-time check has to stop it first.
    _emptyListTimer.stop();
    checkEmptyList();
  } else if (event->timerId() == _shiftTimer.timerId()) {
    // A second without a step: the carried fraction is dropped.
    _shiftTimer.stop();
    _shiftRemainder = 0.0f;
  } else {
    // Timers the item did not start itself belong to the base class.
    QQuickItem::timerEvent(event);
  }
}

void BrowserDeclarativeItem::checkEmptyList() {
  // The view is tested again because the focus may have moved on since the timer was started. An
  // empty song list hands the focus back to the tree.
  if (_controller && _currentView == FileList && _controller->tableModel()->rowCount() == 0)
    _setCurrentViewIndex(Location);
}

// Works only while the tree or the song list is the current view; in the others the key is
// dropped. For the song list the events pass through eventFilter first, which keeps Enter and
// Delete for itself and lets arrow keys through.
void BrowserDeclarativeItem::sendKeyToCurrentView(int key, bool allowShift) {
  if (!_controller)
    return;
  QWidget* target = nullptr;
  if (_currentView == Location)
    target = _controller->locationView();
  else if (_currentView == FileList)
    target = _controller->fileListView();
  if (!target)
    return;
  const ilx::RefPtr<Translator> shift = _shift ? _shift->translator() : nullptr;
  auto* shiftValue = dynamic_cast<ExternalControllerTranslator*>(shift.get());
  // Shift counts as held for any value other than 0, read afresh for each key. A missing property
  // or a translator of another type means no modifier.
  const Qt::KeyboardModifiers modifiers =
      allowShift && shiftValue && shiftValue->value() != 0.0f ? Qt::ShiftModifier : Qt::NoModifier;
  // sendEvent delivers at once and returns after the handling, so both events can live on the
  // stack and several steps in a row are handled in order.
  QKeyEvent press(QEvent::KeyPress, key, modifiers, QString(), false, 1);
  QCoreApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, QString(), false, 1);
  QCoreApplication::sendEvent(target, &release);
}

void BrowserDeclarativeItem::_selectRoot(const QString& rootPath) {
  if (!_controller)
    return;
  const QModelIndex root = _controller->browserModel()->rootIndex(rootPath);
  // A root the model does not have leaves the current row and the selection alone.
  if (root.isValid())
    _controller->locationView()->selectionModel()->setCurrentIndex(
        root, QItemSelectionModel::Select | QItemSelectionModel::Current);
}

// Compares the property with the known commands and runs the first match. It is called from
// stateChanged, after the action was found on or the delta found not to be 0.
void BrowserDeclarativeItem::triggerKeyAction(Property* property) {
  // A command to a browser that has not shown yet opens what the browser needs first.
  _createController();
  if (!_controller)
    return;
  // Shift extends the selection in the song list only.
  const bool allowShift = _currentView == FileList;
  QTreeView* tree = _controller->locationView();
  if (property == _moveToPreviousItem.get()) {
    sendKeyToCurrentView(Qt::Key_Up, allowShift);
  } else if (property == _moveToNextItem.get()) {
    sendKeyToCurrentView(Qt::Key_Down, allowShift);
  } else if (property == _currentItemShift.get()) {
    // Each step restarts the time after which timerEvent drops the carried fraction.
    _shiftTimer.start(_shiftInterval, this);
    const ilx::RefPtr<DeltaActionTranslator> delta = property->translatorAs<DeltaActionTranslator>();
    const float sum = (delta ? delta->value() : 0.0f) + _shiftRemainder;
    // Whole steps are sent as keys and the rest is carried. With 0.25 carried, a delta of 1.5
    // gives 1.75: one Down key, 0.75 kept. Truncation goes towards zero, so -1.5 gives one Up key
    // and keeps -0.5, and the fraction has the sign of the movement.
    const int steps = static_cast<int>(std::trunc(sum));
    _shiftRemainder = sum - static_cast<float>(steps);
    for (int i = 0; i < std::abs(steps); ++i)
      sendKeyToCurrentView(steps > 0 ? Qt::Key_Down : Qt::Key_Up, allowShift);
  } else if (property == _enter.get()) {
    const QModelIndex current = tree->currentIndex();
    // Enter opens or closes the current row in the tree and does nothing in the other views.
    if (_currentView == Location && current.isValid())
      tree->setExpanded(current, !tree->isExpanded(current));
  } else if (property == _selectAll.get()) {
    if (_currentView == FileList)
      _controller->fileListView()->selectAll();
  } else if (property == _jumpToCrates.get()) {
    _selectRoot(QStringLiteral("/Crates/"));
  } else if (property == _jumpToFiles.get()) {
    _selectRoot(QStringLiteral("/FileSystem/"));
  } else if (property == _jumpToPlaylists.get()) {
    _selectRoot(QStringLiteral("/PlayLists/"));
  } else if (property == _jumpToDatabase.get()) {
    _selectRoot(QStringLiteral("/Database/"));
  } else if (_isEditingCommand(property)) {
    _triggerEditingCommand(property);
  } else if (property == _switchToSnapshotsProperty.get()) {
    _switchToSnapshots();
  } else if (property == _refreshFileListView.get()) {
    _controller->refreshCurrentLocation();
  } else {
    // No command matched so far, so this can only be a deck's load action. Each entry carries its
    // own zero-based deck index.
    for (const DeckLoadEntry& entry : _deckEntries) {
      if (entry.loadTrackToDeck.get() == property) {
        loadTrackToDeck(entry.deckIndex);
        break;
      }
    }
  }
}

void BrowserDeclarativeItem::_switchToSnapshots() {
  // The focus moves to the tree in both directions, also when no row is found to switch to.
  _setCurrentViewIndex(Location);
  QTreeView* tree = _controller->locationView();
  const QModelIndex current = tree->currentIndex();
  // The provider of the current item decides the direction: inside the snapshots the call goes
  // back, anywhere else it goes there.
  MediaItem* item = _controller->itemFromIndex(current);
  // Clear drops the old selection, so that the target alone is selected.
  const auto flags = QItemSelectionModel::Clear | QItemSelectionModel::Select | QItemSelectionModel::Current;
  if (item && item->provider() && item->provider()->rootPath() == QLatin1String("/Snapshots/")) {
    // Back to the row that was current, or to its nearest ancestor that still exists.
    for (const QPersistentModelIndex& way : _snapshotReturnPath) {
      if (way.isValid()) {
        tree->selectionModel()->setCurrentIndex(way, flags);
        return;
      }
    }
    qWarning() << "GUI(Browser):" << Q_FUNC_INFO << "Switching back from snapshots: No index found to switch to";
    return;
  }
  // Recorded anew on each way in, from the current row up to its top ancestor: a row three levels
  // deep gives three entries, itself first. Persistent indexes follow their rows as the model
  // changes and turn invalid when a row is removed, which the way back relies on.
  _snapshotReturnPath.clear();
  for (QModelIndex way = current; way.isValid(); way = way.parent())
    _snapshotReturnPath.append(QPersistentModelIndex(way));
  const QModelIndex snapshots = _controller->browserModel()->rootIndex(QStringLiteral("/Snapshots/"));
  if (snapshots.isValid())
    tree->selectionModel()->setCurrentIndex(snapshots, flags);
}

// Loads only while the song list is the current view, and takes its current row, not the whole
// selection. The index counts from 0, so 1 means Deck2. Without a state map there are no deck
// entries and every index is refused.
void BrowserDeclarativeItem::loadTrackToDeck(int deckIndex) {
  if (!_controller || _currentView != FileList || deckIndex < 0 || deckIndex >= _deckEntries.size())
    return;
  const QModelIndex current = _controller->fileListView()->selectionModel()->currentIndex();
  if (!current.isValid())
    return;
  MediaItem* item = _controller->tableModel()->itemAt(current.row());
  // Rows without valid metadata or without a song load nothing, and neither does a song with an
  // empty path below, so the deck's TrackName keeps its value.
  if (!item || !item->metadataValid() || !item->song())
    return;
  const QString path = item->song()->path();
  if (path.isEmpty())
    return;
  const ilx::RefPtr<Property>& trackName = _deckEntries[deckIndex].trackName;
  if (const ilx::RefPtr<StringTranslator> text = trackName ? trackName->stringTranslator() : nullptr)
    text->setString(path);
}
