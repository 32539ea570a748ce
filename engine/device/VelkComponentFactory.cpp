#include "engine/device/VelkComponentFactory.h"

#include "engine/audio/Device.h"
#include "engine/audio/Sequencer.h"
#include "engine/controllers/ControllerDeviceHandlerInterface.h"
#include "engine/controls/WaveFormControlInterface.h"
#include "engine/effects/VstManagerControlInterface.h"
#include "engine/sources/PeakFileManager.h"

// Each operation names what it will create once its subsystem is part of the program.

// The VST manager node (effects and plug-in effects).
ilx::RefPtr<VstManagerControlInterface> VelkComponentFactory::createVstManager(LocationControl*, VelkEngine*,
                                                                               StateMap*) {
  return nullptr;
}

// PeakFileManager, then MetaDataCache, IPodDatabase, MetadataReader, the decoding sessions and
// AudioCDReaderCache (audio sources).
void VelkComponentFactory::createProcessSingletons() {
  PeakFileManager::createInstance();
}

void VelkComponentFactory::destroyProcessSingletons(bool) {
  PeakFileManager::destroyInstance();
}

// AssignmentLearner (controller devices and assignments).
void VelkComponentFactory::createAssignmentLearner(VelkEngine*, StateMap*, const QString&) {}

// DeckControl, MixerControl, FxRackControl, the FxControl slots (engine control nodes) and
// VstFxControl (plug-in effects).
void VelkComponentFactory::createDeckControls(VelkEngine*, VelkNode*, int, int, EngineListener*, StateMap*,
                                              VelkTimer*) {}

// SamplerRackControl (audio sources and samplers).
void VelkComponentFactory::createSamplerRack(VelkEngine*, EngineListener*, StateMap*, int) {}

// MasterControl (engine control nodes).
void VelkComponentFactory::createMasterControl(VelkEngine*, EngineListener*, StateMap*, VelkTimer*, bool) {}

// HyperFXControl (engine control nodes).
void VelkComponentFactory::createHyperFxControl(VelkEngine*, EngineListener*, StateMap*) {}

// WaveFormControl (engine control nodes).
ilx::RefPtr<WaveFormControlInterface> VelkComponentFactory::createWaveFormControl(VelkEngine*, EngineListener*,
                                                                                  StateMap*, ReWireDeviceInterface*) {
  return nullptr;
}

// Sequencer (audio device, mix buses and output).
ilx::RefPtr<Sequencer> VelkComponentFactory::createSequencer(EngineListener*, EngineWrapper*) {
  return nullptr;
}

// ControllerDeviceHandler (controller devices and assignments).
ilx::RefPtr<ControllerDeviceHandlerInterface> VelkComponentFactory::createControllerDeviceHandler(VelkEngine*,
                                                                                                  StateMap*, VelkTimer*,
                                                                                                  bool) {
  return nullptr;
}

// Device (audio device, mix buses and output).
ilx::RefPtr<Device> VelkComponentFactory::createDevice(EngineListener*, LocationControl*, VelkTimer*) {
  return nullptr;
}

// SnapshotControl (engine control nodes).
void VelkComponentFactory::createSnapshotControl(VelkEngine*, StateMap*, const QString&) {}
