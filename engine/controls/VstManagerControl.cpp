/*
 * Keeps the plug-in manager and the state node in step. Commands arrive as state changes in
 * stateChanged, which starts a scan through _scan or passes the request to the manager; the
 * manager's scanProgress and scanFinished signals come back as updates of the progress, name and
 * list states. _refreshState is the common end point: it publishes the manager's lists, sets the
 * idle values and saves the cache. The manager must exist before _refreshState runs, since the
 * lists are read from it.
 */
#include "engine/controls/VstManagerControl.h"

#include <QDebug>
#include <QFileInfo>

#include "common/state/StateMap.h"
#include "common/state/translators/IntegerTranslator.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/StringTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "engine/controls/ControlStates.h"
#include "engine/effects/vst/VstManager.h"
#include "engine/nodes/ControlValues.h"
#include "engine/nodes/InitialStates.h"

namespace {}  // namespace

VstManagerControl::VstManagerControl(Node* parent, StateMap* stateMap, const QDir& cacheFolder,
                                     const QString& applicationFolder)
    : VelkNode(parent, "VstManager", stateMap, nullptr) {
  // Created ahead of the early return below, so manager() has an object to give even when the node
  // has no state map.
  _manager = new Velk::VstManager(this, cacheFolder, applicationFolder);
  connect(_manager, &Velk::VstManager::scanProgress, this, &VstManagerControl::_scanProgress);
  connect(_manager, &Velk::VstManager::scanFinished, this, &VstManagerControl::_scanFinished);
  if (!stateMap)
    return;
  // name, initial state, observe, force, listed
  _customDirPath = createProperty("CustomDirPath", Velk::initialText(), true, false, true);
  // The custom folder and the commands are observed, because stateChanged acts on them. States
  // that the node only reports, such as these lists, are not, so publishing them does not call
  // back into it.
  _pendingPlugins = createProperty("PendingPlugins", Velk::initialList(-1, QStringList()), false, false, true);
  _ignoredPlugins = createProperty("IgnoredPlugins", Velk::initialList(-1, QStringList()), false, false, true);
  _availablePlugins = createProperty("AvailablePlugins", Velk::initialList(-1, QStringList()), false, false, true);
  _updatePlugins = createProperty("UpdatePlugins", Velk::initialTrigger("OFF", "ON"), true, true, true);
  _scanDialogAutoCloseInterval =
      createProperty("ScanDialogAutoCloseInterval", IntegerTranslator::createInitialState(-1), false, true, true);
  _scanPlugins = createProperty("ScanPlugins", Velk::initialTrigger("OFF", "ON"), true, true, true);
  _skipCurrentPlugin = createProperty("SkipCurrentPlugin", Velk::initialTrigger("OFF", "ON"), true, true, true);
  _ignoreCurrentPlugin = createProperty("IgnoreCurrentPlugin", Velk::initialTrigger("OFF", "ON"), true, true, true);
  _abortScan = createProperty("AbortScan", Velk::initialTrigger("OFF", "ON"), true, true, true);
  _currentPluginName = createProperty("CurrentPluginName", Velk::initialText(), false, true, true);
  _scanProgressState =
      createProperty("ScanProgress", NormalizedFloatTranslator::createInitialState(0.0f, 0.0f, 0.0f, 1.0f, 0.0f, ""),
                     false, true, true);
  _removePluginFromIgnoredList =
      createProperty("RemovePluginFromIgnoredList", IntegerTranslator::createInitialState(-1), true, true, true);
  _refreshStateFlag = createProperty("RefreshState", TwoStateTranslator::createInitialState(false, false, "OFF", "ON"),
                                     false, true, true);
  _refreshText = createProperty("RefreshText", Velk::initialText(), false, true, true);
  // Publishes what the manager holds before any scan has been asked for.
  _refreshState();
}

// Left to QObject's destructor, this child would be deleted only after the RefPtr members had
// already gone.
VstManagerControl::~VstManagerControl() {
  // The scanner ends its scan and writes its cache while the node's states still exist.
  delete _manager;
}

// Empty parts are skipped, so an unset variable adds nothing and VST_PATH="/a::/b" gives /a and
// /b. Once a variable names a folder the built-in ones stay out, even if the named folder does not
// exist; the result can then be empty.
QStringList VstManagerControl::defaultVstFolders() {
  QStringList candidates;
  for (const char* variable : {"VST_PATH", "LXVST_PATH"})
    candidates << QString::fromLocal8Bit(qgetenv(variable)).split(QLatin1Char(':'), Qt::SkipEmptyParts);
  // Folders the user named replace the built-in ones.
  if (candidates.isEmpty())
    candidates << QDir::home().filePath(".lxvst") << QDir::home().filePath(".vst") << "/usr/lib/lxvst"
               << "/usr/local/lib/lxvst"
               << "/usr/lib/vst";
  QStringList folders;
  for (const QString& folder : candidates)
    if (QFileInfo(folder).isDir())
      folders << folder;
  return folders;
}

void VstManagerControl::stateChanged(Property* property) {
  // Without a state map the property members are null, so a null argument would match the first
  // comparison below.
  if (!property || !_manager)
    return;
  if (property == _customDirPath.get()) {
    // Before start-up is done a new path only stays in its state; the next _scan reads it from
    // there.
    if (_startUpDone)
      _scan(false);
  } else if (property == _updatePlugins.get()) {
    // Commands act on the change to ON only; the return to OFF passes through here without effect.
    if (Velk::switchState(property))
      _scan(false);
  } else if (property == _scanPlugins.get()) {
    if (Velk::switchState(property))
      _scan(true);
  } else if (property == _skipCurrentPlugin.get()) {
    if (Velk::switchState(property))
      _manager->skipCurrentPlugin(Velk::VstManager::Keep);
  } else if (property == _ignoreCurrentPlugin.get()) {
    if (Velk::switchState(property))
      _manager->skipCurrentPlugin(Velk::VstManager::IgnoredByUser);
  } else if (property == _abortScan.get()) {
    if (Velk::switchState(property)) {
      _manager->abortScan();
      _refreshState();
    }
  } else if (property == _removePluginFromIgnoredList.get()) {
    // The guard is set while the index is put back to -1 below, so that write cannot be taken for
    // another request.
    if (_removingGuard || _manager->isScanning())
      return;
    const int i = Velk::integerOf(property);
    const QStringList ignored = _manager->ignoredPlugins();
    // Any index outside the list, -1 included, removes nothing but is still put back to -1. With
    // three ignored plug-ins, 2 removes the last and 3 removes none.
    if (i >= 0 && i < ignored.size()) {
      _manager->removeIgnoredPluginsFromList({ignored.at(i)});
      _setList(_pendingPlugins.get(), _manager->pendingPlugins());
      _setList(_ignoredPlugins.get(), _manager->ignoredPlugins());
    }
    _removingGuard = true;
    _setInteger(property, -1);
    _removingGuard = false;
    _manager->saveCache();
  }
}

// Any running scan is aborted before the manager gets its new settings. startScan takes no
// arguments, so the folders and the kind of scan must be set before it is called.
void VstManagerControl::_scan(bool fullCheck) {
  Velk::setControllerValue(_scanProgressState.get(), 0.0f);
  Velk::setText(_currentPluginName.get(), QString());
  Velk::setSwitch(_refreshStateFlag.get(), true);
  Velk::setText(_refreshText.get(), QString());
  _manager->abortScan();
  QStringList folders = defaultVstFolders();
  folders << Velk::textOf(_customDirPath.get());
  _manager->setPluginFolders(folders);
  _manager->setFullCheck(fullCheck);
  _manager->startScan();
  Velk::setText(_refreshText.get(), QString());
  // The flag is on only during the set-up and the startScan call; in a quick scan, each progress
  // report turns it on again until _refreshState clears it.
  Velk::setSwitch(_refreshStateFlag.get(), false);
}

// A full scan reports its fraction and plug-in name. A quick one shows only the refresh flag and
// text, and its fraction is dropped.
void VstManagerControl::_scanProgress(qreal progress, const QString& name) {
  if (_manager->fullCheck()) {
    Velk::setControllerValue(_scanProgressState.get(), float(progress));
    Velk::setText(_currentPluginName.get(), name);
  } else {
    Velk::setSwitch(_refreshStateFlag.get(), true);
    Velk::setText(_refreshText.get(), name);
  }
}

void VstManagerControl::_scanFinished() {
  _refreshState();
}

// Ends a scan, an abort and the constructor alike, so it must be harmless when no scan has run.
// Progress goes to 1, the texts are emptied and the lists replaced as a whole.
void VstManagerControl::_refreshState() {
  Velk::setControllerValue(_scanProgressState.get(), 1.0f);
  Velk::setText(_currentPluginName.get(), QString());
  _setList(_pendingPlugins.get(), _manager->pendingPlugins());
  _setList(_ignoredPlugins.get(), _manager->ignoredPlugins());
  _setList(_availablePlugins.get(), _manager->availablePlugins());
  _setInteger(_scanDialogAutoCloseInterval.get(), -1);
  Velk::setText(_refreshText.get(), QString());
  Velk::setSwitch(_refreshStateFlag.get(), false);
  _manager->saveCache();
}

// Replaces the whole list state, with -1 for both numbers ahead of the entries. Of /p/a.so and
// /p/b,c.so only the first is published; the manager's own list is not changed.
void VstManagerControl::_setList(Property* property, const QStringList& paths) {
  StateMap* map = property ? property->stateMap() : nullptr;
  if (!map)
    return;
  QStringList entries;
  for (const QString& path : paths) {
    if (path.contains(QLatin1Char(','))) {
      qWarning() << "VST: a plug-in path holding a comma is left out of" << QString::fromStdString(property->path())
                 << path;
      continue;
    }
    entries << path;
  }
  map->setPropertyState(property, StringListTranslator::createInitialState(-1, -1, entries));
}

void VstManagerControl::_setInteger(Property* property, int value) {
  if (StateMap* map = property ? property->stateMap() : nullptr)
    map->setPropertyState(property, IntegerTranslator::createInitialState(value));
}
