/*
 * Keeps the snapshot list, the snapshot files and the layering of applied snapshots in step.
 * Button presses arrive in stateChanged and lead to adding, deleting or duplicating; a node
 * carries its file's name, so nextSnapshotFilePath picks both at once. The folder has to be set
 * through ensureFolderExists before scanFolder or a button needs it. Applying and releasing work
 * on copies of the module state arrays and write them back through setModuleStates, with the
 * initial state's array recording which modules some applied snapshot holds.
 */
#include "engine/controls/SnapshotControl.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "common/state/StateMap.h"
#include "common/state/files/PropertyCopy.h"
#include "common/state/translators/ChildListTranslator.h"
#include "common/state/translators/IntegerTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "engine/controls/ControlStates.h"
#include "engine/nodes/ControlValues.h"
#include "engine/nodes/InitialStates.h"

namespace {

// The states a duplicate takes over from its source, in this order.
constexpr const char* kCopiedStates[] = {
    "Name", "Latch", "Swap",  "Key",   "FX",    "EqKills",     "EqKnobs",     "Crossfader",  "Volume",
    "Gain", "DeckA", "DeckB", "DeckC", "DeckD", "DeckSource1", "DeckSource2", "DeckSource3", "DeckSource4"};

// cleanPath works with forward slashes, so the conversion to native separators comes last; nameOf
// splits at the native separator and depends on that.
QString cleanNative(const QString& path) {
  return QDir::toNativeSeparators(QDir::cleanPath(path));
}

// Without a separator lastIndexOf gives -1, so mid(0) returns the whole string.
QString nameOf(const QString& path) {
  return path.mid(path.lastIndexOf(QDir::separator()) + 1);
}

}  // namespace

SnapshotControl::SnapshotControl(Node* parent, StateMap* stateMap) : StateNode(parent, "Snapshots", stateMap) {
  // name, initial state, observe, force, listed
  _addSnapshotState = createProperty("AddSnapshot", Velk::initialTrigger("", "Snapshot Added"), true, true, false);
  _deleteSnapshotState =
      createProperty("DeleteSnapshot", Velk::initialTrigger("", "Snapshot Deleted"), true, true, false);
  _duplicateSnapshotState =
      createProperty("DuplicateSnapshot", Velk::initialTrigger("", "Snapshot Duplicated"), true, true, false);
  // The selection starts at -1, meaning none; deleting and duplicating return at once on a
  // negative index.
  _currentSnapshot = createProperty("CurrentSnapshot", IntegerTranslator::createInitialState(-1), false, true, false);
  if (stateMap)
    _deletedProperty = stateMap->getProperty("/Engine/ControllerDevicesControl/DeletedProperty");

  _list = new StateNode(this, "List", stateMap);
  _listChildren = _list->childrenProperty();
  addChildWithValue(_list.get(), "Node");
  // The factory has to exist before the list is restored, because it turns the restored child
  // names into Snapshot nodes.
  _factory = new Snapshot::SnapShotFactory(_list.get(), stateMap, this);
  _list->restoreNode(false);

  // Passes true for deckOn, unlike _newSnapshot, so the deck and module toggles of this state
  // start on. Its modules are built at once because apply() captures into them.
  _initialState = new Snapshot(this, "InitialState", stateMap, true, this);
  _initialState->createModules();
  qDebug() << "Initial Snapshot path:" << QString::fromStdString(_initialState->getPath());
}

SnapshotControl::~SnapshotControl() {
  _addedSnapshots.clear();
  _appliedSnapshots.clear();
  if (_factory)
    _factory->unregister();
}

// ---- the folder ------------------------------------------------------------------------------------

void SnapshotControl::ensureFolderExists(const QDir& folder) {
  _folder = folder;
  _hasFolder = true;
  // mkpath also creates missing parent folders. A failure is only logged and the folder is kept,
  // which is why scanFolder checks again that it exists.
  if (!_folder.exists() && !QDir().mkpath(_folder.absolutePath()))
    qWarning() << "Velk was not able to create the folder '" << _folder.absolutePath() << "' due to a unknown reason.";
}

// Takes the lowest number that is free, so gaps are filled: with snap1 and snap3 on disk the
// result ends in snap2.
QString SnapshotControl::nextSnapshotFilePath() const {
  for (int n = 1;; ++n) {
    const QString name = QStringLiteral("snap") + QString::number(n);
    // A listed snapshot whose file is gone still occupies its node name, so that name is not given
    // out although no such file exists.
    if (_missingFileNames.contains(name))
      continue;
    const QString path = _folder.absolutePath() + QDir::separator() + name;
    if (!path.isEmpty() && !QFileInfo::exists(path))
      return path;
  }
}

void SnapshotControl::scanFolder() {
  if (!_hasFolder || !_folder.exists()) {
    qWarning() << "SnapshotControl: Velk was not able to find the folder '" << _folder.absolutePath() << "'";
    return;
  }
  // Hidden files count too, subfolders do not. The loops below first strike the listed names from
  // this array; what remains is unlisted.
  QStringList files = _folder.entryList(QDir::Files | QDir::Hidden, QDir::NoSort);
  if (StateMap* map = stateMap())
    map->restoreState(_listChildren ? _listChildren->path() : std::string());
  for (int i = 0; i < _childCount(); ++i) {
    const QString name = _childName(i);
    Snapshot* snapshot = _snapshot(name);
    if (!snapshot)
      continue;
    // The modules must exist before load, which fills in the values of their units.
    snapshot->createModules();
    if (files.removeOne(name)) {
      snapshot->load(cleanNative(_folder.absolutePath() + QDir::separator() + name));
    } else {
      Velk::setSwitch(stateMap()->getProperty(snapshot->getPath() + "/FileMissing"), true);
      // Remembered so that nextSnapshotFilePath does not hand the name to a new snapshot.
      _missingFileNames << name;
    }
  }
  for (const QString& name : files) {
    const QString path = cleanNative(_folder.absolutePath() + QDir::separator() + name);
    // Any file may lie in the folder, so only those with the expected root and revision become
    // snapshots.
    if (!isSnapshotFile(path))
      continue;
    Snapshot* snapshot = _newSnapshot(name);
    snapshot->createModules();
    snapshot->load(path);
  }
}

// ---- the list --------------------------------------------------------------------------------------

int SnapshotControl::_childCount() const {
  ilx::RefPtr<ChildListTranslator> list = _listChildren ? _listChildren->childListTranslator() : nullptr;
  return list ? list->numChildren() : 0;
}

QString SnapshotControl::_childName(int index) const {
  ilx::RefPtr<ChildListTranslator> list = _listChildren ? _listChildren->childListTranslator() : nullptr;
  return list ? QString::fromUtf8(list->childName(index)) : QString();
}

// Null when there is no such child or when the child is not a Snapshot; callers check for it.
Snapshot* SnapshotControl::_snapshot(const QString& name) const {
  return _list ? dynamic_cast<Snapshot*>(_list->getChild(name.toStdString())) : nullptr;
}

QString SnapshotControl::_stateText(const QString& name, const char* state) const {
  StateMap* map = stateMap();
  return map ? Velk::textOf(map->getProperty(getPath() + "/List/" + name.toStdString() + "/" + state)) : QString();
}

Snapshot* SnapshotControl::_newSnapshot(const QString& name) {
  // The local reference holds the node while it is entered in the list; the raw pointer returned
  // relies on the list keeping it.
  ilx::RefPtr<Snapshot> snapshot(new Snapshot(_list.get(), name.toStdString(), stateMap(), false, this));
  _list->addChildWithValue(snapshot.get(), "Node");
  return snapshot.get();
}

void SnapshotControl::_setButtonsEditable(bool on) {
  for (Property* button : {_addSnapshotState.get(), _deleteSnapshotState.get(), _duplicateSnapshotState.get()})
    Velk::setEditable(button, on);
}

void SnapshotControl::stateChanged(Property* property) {
  // Switching the buttons' editability, as the operations below do, is a change of attribute and
  // must not count as a press.
  if (!property || Velk::changeKindOf(property) >= ChangeKind::EditableChanged)
    return;
  if (!Velk::switchState(property))
    return;  // a button's release
  if (property == _addSnapshotState.get())
    _addSnapshot();
  else if (property == _deleteSnapshotState.get())
    _deleteSnapshot();
  else if (property == _duplicateSnapshotState.get())
    _duplicateSnapshot();
}

void SnapshotControl::_addSnapshot() {
  _setButtonsEditable(false);
  const QString path = cleanNative(nextSnapshotFilePath());
  ilx::RefPtr<Snapshot> snapshot(_newSnapshot(nameOf(path)));
  _addedSnapshots.push_back(snapshot);
  snapshot->createModules();
  // The order matters: units first, then their current values, then the file that records them.
  snapshot->captureAll();
  snapshot->save(path);
  _setButtonsEditable(true);
}

void SnapshotControl::_deleteSnapshot() {
  const int index = Velk::integerOf(_currentSnapshot.get());
  if (index < 0 || index >= _childCount())
    return;
  _setButtonsEditable(false);
  const QString name = _childName(index);
  // The added snapshot goes by identity: the list's order is not the order of adding.
  if (Snapshot* snapshot = _snapshot(name))
    _addedSnapshots.erase(std::remove(_addedSnapshots.begin(), _addedSnapshots.end(), snapshot), _addedSnapshots.end());
  const std::string base = getPath() + "/List/" + name.toStdString();
  Property* activeState = stateMap()->getProperty(base + "/ActiveState");
  // Switched off while the node still exists, so that release() can hand its modules back before
  // the snapshot goes.
  if (Velk::switchState(activeState))
    Velk::setSwitch(activeState, false);
  Velk::setText(_deletedProperty.get(), QString::fromStdString(base + "/Active"));
  _removeSnapshot(index);
  _setButtonsEditable(true);
}

void SnapshotControl::_duplicateSnapshot() {
  const int index = Velk::integerOf(_currentSnapshot.get());
  if (index < 0 || index >= _childCount())
    return;
  const QString name = _childName(index);
  const QString source = _folder.absolutePath() + QDir::separator() + _stateText(name, "FileName");
  {
    // Opened only to test that the source can be read; the scope closes it again before the copy.
    QFile readable(source);
    if (!readable.open(QIODevice::ReadOnly))
      return;
  }
  const QString target = cleanNative(nextSnapshotFilePath());
  // QFile::copy does not overwrite an existing target. The buttons are locked only after it
  // succeeds, so the early returns above leave them usable.
  if (!QFile::copy(source, target))
    return;
  _setButtonsEditable(false);
  const QString newName = nameOf(target);
  ilx::RefPtr<Snapshot> snapshot(_newSnapshot(newName));
  _addedSnapshots.push_back(snapshot);
  snapshot->createModules();
  snapshot->load(target);
  const std::string from = getPath() + "/List/" + name.toStdString() + "/";
  const std::string to = getPath() + "/List/" + newName.toStdString() + "/";
  // Neither "FileName" nor "ActiveState" is among the copied states, so the duplicate keeps its
  // own file and is not applied along with its source.
  for (const char* state : kCopiedStates)
    copyPropertyState(stateMap(), from + state, to + state);
  _setButtonsEditable(true);
}

void SnapshotControl::_removeSnapshot(int index) {
  const QString name = _childName(index);
  // The file name is read from the node's own state, so the file has to go before the node does.
  QFile file(_folder.absolutePath() + QDir::separator() + _stateText(name, "FileName"));
  if (file.exists())
    file.remove();
  if (Snapshot* snapshot = _snapshot(name))
    _list->removeChild(snapshot);
}

// ---- layering --------------------------------------------------------------------------------------

void SnapshotControl::apply(Snapshot* snapshot) {
  if (!snapshot || std::find(_appliedSnapshots.begin(), _appliedSnapshots.end(), snapshot) != _appliedSnapshots.end())
    return;
  ilx::RefPtr<Snapshot> keep(snapshot);
  if (_appliedSnapshots.empty()) {
    // Only the first snapshot captures: at that moment no other snapshot has changed a value, so
    // these are the values to return to. All module states go back to "Off".
    _initialState->captureAll();
    _initialState->setModuleStates({}, false);
  }
  // In this array 1 marks a module held by an applied snapshot and 0 one that nobody holds.
  Snapshot::ModuleStates init = _initialState->moduleStates();
  Snapshot::ModuleStates own = snapshot->moduleStates();
  for (int k = 0; k < Snapshot::kModules; ++k)
    if (own[k] >= Snapshot::On) {
      own[k] = Snapshot::Active;
      init[k] = 1;
    }
  snapshot->setModuleStates(own, false);
  // With A holding Key and FX, applying B with FX alone makes B's FX "Active" and A's FX "Over",
  // while A's Key stays "Active".
  for (auto it = _appliedSnapshots.rbegin(); it != _appliedSnapshots.rend(); ++it) {
    Snapshot::ModuleStates covered = (*it)->moduleStates();
    for (int k = 0; k < Snapshot::kModules; ++k)
      if (own[k] >= Snapshot::On && covered[k] >= Snapshot::On)
        covered[k] = Snapshot::Over;
    (*it)->setModuleStates(covered, false);
  }
  _initialState->setModuleStates(init, false);
  _appliedSnapshots.push_back(keep);
}

void SnapshotControl::release(Snapshot* snapshot) {
  auto found = std::find(_appliedSnapshots.rbegin(), _appliedSnapshots.rend(), snapshot);
  if (found == _appliedSnapshots.rend())
    return;
  ilx::RefPtr<Snapshot> keep(snapshot);
  // base() of a reverse iterator points one past its element, hence the minus one: for a single
  // entry the distance is 1 and the position 0.
  const size_t position = static_cast<size_t>(std::distance(_appliedSnapshots.begin(), found.base()) - 1);
  if (_appliedSnapshots.size() == 1)
    snapshot->copyStoredValuesFrom(*_initialState);
  Snapshot::ModuleStates own = snapshot->moduleStates();
  Snapshot::ModuleStates init = _initialState->moduleStates();
  // Modules this snapshot held on top become unheld for now; one that was "Over" keeps its 1,
  // because a later snapshot has it.
  for (int k = 0; k < Snapshot::kModules; ++k)
    if (own[k] == Snapshot::Active)
      init[k] = 0;
  bool base = false;
  for (int k = 0; k < Snapshot::kModules; ++k)
    if (own[k] >= Snapshot::Active) {
      own[k] = Snapshot::On;
      if (init[k] == 0)
        base = true;
    }
  if (base)
    snapshot->copyStoredValuesFrom(*_initialState);
  // Must follow the copying, since leaving "Active" puts the stored values back, and precede the
  // loop, so that the next holder's values come on top of them.
  snapshot->setModuleStates(own, false);
  // Goes from newest to oldest. With A, B and C all holding FX, releasing C makes B "Active" and
  // sets init to 1, so A stays "Over".
  for (size_t i = _appliedSnapshots.size(); i-- > 0;) {
    if (i == position)
      continue;
    Snapshot* other = _appliedSnapshots[i].get();
    Snapshot::ModuleStates record = other->moduleStates();
    for (int k = 0; k < Snapshot::kModules; ++k) {
      if (i > position && record[k] == Snapshot::Active && init[k] == 0) {
        init[k] = 1;  // a later snapshot still holds the module
      } else if (i < position && record[k] == Snapshot::Over && init[k] == 0) {
        init[k] = 1;  // the most recent covered one takes the module back
        record[k] = Snapshot::Active;
      }
    }
    other->setModuleStates(record, false);
  }
  _initialState->setModuleStates(init, false);
  qDebug() << "Erasing snap from applied list";
  // Erased only after the hand-over, because position and the loop index count in the full list.
  _appliedSnapshots.erase(_appliedSnapshots.begin() + static_cast<long>(position));
}
