#pragma once
// The node /Engine/DeckN/Mixer/FXRack of one deck's effects rack: the rack-wide bypass, the action
// that empties every slot, and rack presets (".efx"): the rack's subtree of the state tree written to
// or read from a state file, with names relative to the rack so that a preset saved on one deck loads
// on any deck. The effect slots ("FX1" ..) and the VST slot are its child nodes.
//
// "Load" and "Save" carry the preset's path: a full path is taken where the user chose it, a relative
// one lies in the presets folder ("/Engine/Locations/EffectsPath"). A load refuses, with a log line,
// what cannot be a preset: no regular file, or one larger than any state file may be.
//
// Threads: the handler runs on the engine thread (panel messages and controller assignments); preset
// files are read and written synchronously there.

#include <QString>

#include "common/state/RefCounted.h"
#include "engine/core/EngineObserver.h"
#include "engine/core/VelkNode.h"

class MixerChannelWrapper;

class FxRackControl : public VelkNode, public EngineObserver {
public:
  static constexpr const char* kPresetSuffix = ".efx";

  FxRackControl(Node* parent, int deck, EngineListener* listener, StateMap* stateMap);
  ~FxRackControl() override;

  void stateChanged(Property* property) override;

private:
  /// The preset file named by text (relative to the presets folder), or empty when the text does not
  /// end in ".efx" (with case).
  QString _presetFile(const QString& text) const;
  void _savePreset();
  void _loadPreset(MixerChannelWrapper& channel);
  void _createPresetsFolder();

  const int _deckIndex;
  ilx::RefPtr<Property> _save, _load, _bypassFx, _effectsPath, _clearFxRack;
};
