#include "engine/controls/samplers/SamplerRackControl.h"

#include <QDir>
#include <QFileInfo>
#include <QtDebug>

#include "common/state/StateDeSerializer.h"
#include "common/state/StateMap.h"
#include "common/state/files/StateSerializer.h"
#include "common/state/translators/ControllerStateHeader.h"
#include "common/state/translators/StringTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "engine/controls/ControlStates.h"
#include "engine/controls/samplers/SamplerControl.h"
#include "engine/facade/EngineWrapper.h"
#include "engine/nodes/ControlValues.h"
#include "platform/files/FileOperations.h"
#include "platform/files/FolderListing.h"
#include "platform/files/NativeNames.h"

namespace {

const QString kSetExtension = ".ssb";
const QString kAutoSaveFile = "autosave.ssb";

State hold() {
  return ActionHoldTranslator::createInitialState(false, false, "Off", "On");
}
State rackText(const QString& value = QString()) {
  return StringTranslator::createInitialState(value.toUtf8());
}

// The sample folder of a set file: "S.ssb" keeps its copies in "S Samples".
QString sampleFolderOf(const QString& setFile) {
  return setFile.left(setFile.lastIndexOf(kSetExtension)) + " Samples";
}

// The folder's absolute path when nothing has that name; otherwise the first free one of name(2),
// name(3), ... Names are looked up by their own bytes, which need not be valid UTF-8.
QString uniqueDirectoryPath(const QString& name) {
  QString candidate = name;
  for (int number = 2; Velk::pathExists(candidate); ++number)
    candidate = name + QString("(%1)").arg(number);
  return QFileInfo(candidate).absoluteFilePath();
}

void warn(const QString& message) {
  qWarning("%s", qUtf8Printable("SamplerRackControl: " + message));
}

}  // namespace

SamplerRackControl::SamplerRackControl(Node* parent, EngineListener* listener, StateMap* stateMap, int count,
                                       VelkTimer* timer)
    : VelkNode(parent, "Samplers", stateMap, listener) {
  if (!stateMap)
    return;
  _autoSaveFolder = stateMap->getProperty("/Engine/Locations/AutoSaveSamplePath");
  // name, initial state, observe, force, listed
  _autoSaveState = createProperty("AutoSave", hold(), true, true, false);
  _saveSamples = createProperty("SaveSamples", hold(), true, true, false);
  _loadBank = createProperty("LoadBank", rackText(), true, true, false);
  _saveBank = createProperty("SaveBank", rackText(), true, true, false);
  _currentFolder = createProperty("CurrentFolder", rackText(Velk::textOf(_autoSaveFolder.get())), false, false, true);
  for (int index = 0; index < count; ++index) {
    ilx::RefPtr<SamplerControl> sampler(new SamplerControl(this, index, listener, stateMap, timer));
    addChildWithValue(sampler.get(), "Node");
    _samplers.push_back(sampler);
  }
}

SamplerRackControl::~SamplerRackControl() = default;

SamplerControl* SamplerRackControl::sampler(int index) const {
  return index >= 0 && index < samplerCount() ? _samplers[index].get() : nullptr;
}

void SamplerRackControl::stateChanged(Property* property) {
  EngineWrapper* engine = lockEngineWrapper();
  if (!engine || !engine->hasDevice() || !property)
    return;
  if (Velk::changeKindOf(property) >= ChangeKind::EditableChanged)
    return;
  if (property == _autoSaveState.get()) {
    if (Velk::switchState(property))
      _autoSave();
  } else if (property == _loadBank.get()) {
    _loadSet();
  } else if (property == _saveBank.get()) {
    _saveSet();
  }
}

void SamplerRackControl::_autoSave() {
  const QString folder = Velk::textOf(_autoSaveFolder.get());
  if (folder.isEmpty()) {
    warn("no folder for the automatic sample set; it is not saved.");
    return;
  }
  const QString file = folder + QDir::separator() + kAutoSaveFile;
  // The copies of the previous automatic set are put aside first: this save adds to the folder
  // and never replaces what is there.
  const QString samples = sampleFolderOf(file);
  if (Velk::isFolder(samples)) {
    const QString backup = uniqueDirectoryPath(samples);
    if (!Velk::makeFolders(backup)) {
      warn("could not create the folder '" + Velk::shownFileName(backup) + "'.");
    } else {
      for (const QString& name :
           Velk::listFolder(samples, Velk::FolderEntries::Files, {}, Velk::HiddenEntries::Listed)) {
        if (!Velk::copyFile(samples + '/' + name, backup + '/' + name))
          warn("could not copy '" + Velk::shownFileName(samples + '/' + name) + "' into '" +
               Velk::shownFileName(backup) + "'.");
      }
    }
  }
  Velk::setText(_saveBank.get(), file);
}

void SamplerRackControl::_loadSet() {
  const QString file = Velk::textOf(_loadBank.get());
  if (file.isEmpty() || !file.endsWith(kSetExtension) || !QFileInfo(file).isFile())
    return;
  Velk::setText(_loadBank.get(), QString());
  StateMap* map = stateMap();
  // The set's reader serves this load only; the one registered before is put back afterwards. A
  // file saved from another part of the tree is refused.
  ilx::RefPtr<StateDeSerializer> previous(map->deSerializer());
  const Node* engine = parent();
  ilx::RefPtr<StateDeSerializer> reader(
      new StateDeSerializer(file, map, QString::fromStdString(name()),
                            engine ? QString::fromStdString(engine->getPath()) + '/' : QString(), true));
  if (reader->isValid()) {
    // The set's folder first, so that every sampler finds its copy there.
    restoreProperty(_currentFolder->path());
    restoreNode(true);
  }
  map->setDeSerializer(previous.get());
}

void SamplerRackControl::_saveSet() {
  const QString file = QDir::cleanPath(Velk::textOf(_saveBank.get()));
  if (file.isEmpty() || !file.endsWith(kSetExtension))
    return;
  Velk::setText(_currentFolder.get(), sampleFolderOf(file) + '/');
  // Every sampler copies its sample and analysis file into the set's folder.
  Velk::setSwitch(_saveSamples.get(), true);
  Velk::setSwitch(_saveSamples.get(), false);
  Velk::setText(_saveBank.get(), QString());
  StateSerializer serializer(stateMap());
  if (!serializer.write(file, QString::fromStdString(getPath()) + '/'))
    warn("the sample set '" + file + "' could not be saved; the sample copies stay in '" + sampleFolderOf(file) + "'.");
}
