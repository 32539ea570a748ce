#include "engine/controls/FxRackControl.h"

#include <QDir>
#include <QFileInfo>
#include <QtDebug>

#include "common/state/StateDeSerializer.h"
#include "common/state/StateMap.h"
#include "common/state/files/StateSerializer.h"
#include "common/state/files/StateXmlFormat.h"
#include "common/state/translators/ControllerStateHeader.h"
#include "common/state/translators/StringTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "engine/controls/ControlStates.h"
#include "engine/controls/DeckChannel.h"
#include "engine/core/EngineListener.h"
#include "engine/facade/MixerChannelWrapper.h"
#include "engine/nodes/ControlValues.h"

FxRackControl::FxRackControl(Node* parent, int deck, EngineListener* listener, StateMap* stateMap)
    : VelkNode(parent, "FXRack", stateMap, listener), _deckIndex(deck) {
  if (listener)
    listener->addObserver(this);
  if (!stateMap)
    return;
  // name, initial state, observe, force, listed
  _load = createProperty("Load", StringTranslator::createInitialState(QByteArray()), true, true, true);
  _save = createProperty("Save", StringTranslator::createInitialState(QByteArray()), true, true, true);
  _bypassFx =
      createProperty("BypassFX", TwoStateTranslator::createInitialState(false, false, "Off", "On"), true, true, true);
  _clearFxRack = createProperty(
      "ClearFxRack", ActionTriggerTranslator::createInitialState(false, false, "Idle", "Action"), true, false, false);
  _effectsPath = Velk::observeState(stateMap, "/Engine/Locations/EffectsPath", this);
}

FxRackControl::~FxRackControl() = default;

void FxRackControl::stateChanged(Property* property) {
  MixerChannelWrapper* channel = Velk::deckChannel(*this, _deckIndex);
  if (!channel || !property)
    return;
  if (Velk::changeKindOf(property) >= ChangeKind::EditableChanged)
    return;
  // A preset being applied to this node: its own states (the bypass included) stay away from the
  // rack until the load has finished.
  if (isRestoring())
    return;
  if (property == _load.get())
    _loadPreset(*channel);
  else if (property == _save.get())
    _savePreset();
  else if (property == _bypassFx.get())
    channel->setFxBypassed(Velk::switchState(property));
  else if (property == _effectsPath.get())
    _createPresetsFolder();
  else if (property == _clearFxRack.get())
    Velk::setSwitch(_bypassFx.get(), false);
}

QString FxRackControl::_presetFile(const QString& text) const {
  if (!text.endsWith(QLatin1String(kPresetSuffix), Qt::CaseSensitive))
    return QString();
  return QDir::cleanPath(QDir(Velk::textOf(_effectsPath.get())).absoluteFilePath(text));
}

void FxRackControl::_savePreset() {
  const QString file = _presetFile(Velk::textOf(_save.get()));
  if (file.isEmpty())
    return;
  // Emptied before the write, so that the file keeps an empty "Save" and the same path can be given
  // again.
  Velk::setText(_save.get(), QString());
  qDebug("Saving to AudioDevice Settings to file");
  StateSerializer serializer(stateMap());
  if (!serializer.write(file, QString::fromStdString(getPath()) + '/'))
    qWarning("FxRackControl: the effects rack could not be saved to '%s'.", qUtf8Printable(file));
}

void FxRackControl::_loadPreset(MixerChannelWrapper& channel) {
  const QString file = _presetFile(Velk::textOf(_load.get()));
  if (file.isEmpty())
    return;
  const QFileInfo info(file);
  if (!info.isFile()) {
    qWarning("FxRackControl: the preset '%s' is %s; nothing is loaded.", qUtf8Printable(file),
             info.exists() ? "not a regular file" : "missing");
    return;
  }
  if (info.size() > StateXml::kMaxFileSize) {
    qWarning("FxRackControl: the preset '%s' holds %lld bytes, more than a state file may; it is not loaded.",
             qUtf8Printable(file), static_cast<long long>(info.size()));
    return;
  }
  Velk::setText(_load.get(), QString());
  StateMap* map = stateMap();
  // The preset's reader serves this load only; the one registered before is put back. A file that
  // is not a preset of this revision restores nothing, not even from that other reader.
  ilx::RefPtr<StateDeSerializer> previous(map->deSerializer());
  const Node* mixer = parent();
  ilx::RefPtr<StateDeSerializer> reader(
      new StateDeSerializer(file, map, mixer ? QString::fromStdString(mixer->getPath()) + '/' : QString()));
  if (reader->isValid()) {
    restoreNode(true);
    // The restore kept the bypass from the rack; the preset's value applies once it is all in.
    channel.setFxBypassed(Velk::switchState(_bypassFx.get()));
  }
  map->setDeSerializer(previous.get());
}

void FxRackControl::_createPresetsFolder() {
  // The decks share the folder: the first deck's rack makes it for all of them.
  const QString folder = Velk::textOf(_effectsPath.get());
  if (_deckIndex != 0 || folder.isEmpty() || QDir().mkpath(folder))
    return;
  qWarning("%s", qUtf8Printable("FxRackControl: Velk was not able to create the folder '" + folder +
                                "' due to a unknown reason."));
}
