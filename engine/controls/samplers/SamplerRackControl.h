#pragma once
// The node /Engine/Samplers: one SamplerControl per sampler, and the sample sets. A set "S.ssb" is a
// state file of the samplers' subtree (which sample each holds, loop, volume, speed) with the folder
// "S Samples" beside it holding a copy of every sample and its analysis file, so that a set loads
// again after its samples have gone. The engine pulses "AutoSave" at quit, which saves
// "autosave.ssb" in the automatic set's folder after putting the previous copies aside.
//
// Threads: engine thread only; each handler runs inside the state change that triggers it, so the
// pulses and re-entrant changes it makes have completed when it returns.

#include <QString>
#include <vector>

#include "common/state/RefCounted.h"
#include "engine/core/VelkNode.h"

class SamplerControl;
class VelkTimer;

class SamplerRackControl : public VelkNode {
public:
  /// The node "Samplers" under parent with count sampler nodes; timer delivers the engine tick to
  /// them (may be null).
  SamplerRackControl(Node* parent, EngineListener* listener, StateMap* stateMap, int count, VelkTimer* timer);
  ~SamplerRackControl() override;

  void stateChanged(Property* property) override;

  int samplerCount() const { return static_cast<int>(_samplers.size()); }
  SamplerControl* sampler(int index) const;

private:
  void _autoSave();
  void _loadSet();
  void _saveSet();

  ilx::RefPtr<Property> _autoSaveState, _saveSamples, _loadBank, _saveBank, _currentFolder, _autoSaveFolder;
  std::vector<ilx::RefPtr<SamplerControl>> _samplers;
};
