#include "engine/device/VelkComponentFactory.h"

#include <QDir>
#include <QSettings>
#include <algorithm>

#include "common/analysis/PeakFileManager.h"
#include "common/state/StateMap.h"
#include "common/state/files/ConstantsReader.h"
#include "common/state/translators/StringTranslator.h"
#include "engine/audio/AudioDevice.h"
#include "engine/audio/DeviceParts.h"
#include "engine/audio/EngineSequencer.h"
#include "engine/audio/Metronome.h"
#include "engine/audio/Recorder.h"
#include "engine/audio/Sequencer.h"
#include "engine/audio/TrackPreview.h"
#include "engine/controllers/ControllerDeviceHandler.h"
#include "engine/controls/DeckControl.h"
#include "engine/controls/FxControl.h"
#include "engine/controls/FxRackControl.h"
#include "engine/controls/HyperFXControl.h"
#include "engine/controls/MasterControl.h"
#include "engine/controls/MixerControl.h"
#include "engine/controls/SnapshotControl.h"
#include "engine/controls/TempoTap.h"
#include "engine/controls/VstFxControl.h"
#include "engine/controls/VstManagerControl.h"
#include "engine/controls/WaveFormControl.h"
#include "engine/controls/samplers/SamplerRackControl.h"
#include "engine/core/EngineListener.h"
#include "engine/device/VelkSignalPathParts.h"
#include "engine/effects/OutputLimiter.h"
#include "engine/effects/VstManagerControlInterface.h"
#include "engine/nodes/LocationControl.h"
#include "engine/object/VelkEngine.h"
#include "engine/signalpath/SignalPath.h"
#include "engine/sources/SamplerRack.h"
#include "engine/sources/metadata/MetaDataCache.h"
#include "engine/sources/samplers/MetronomePlayer.h"
#include "engine/sources/samplers/TrackPreviewPlayer.h"
#include "engine/sources/samplers/UnitSamplerRack.h"
#include "platform/cdda/CdReaderCache.h"
#include "platform/decode/DecodingServices.h"
#include "platform/midi/CombinedMidiPorts.h"
#include "platform/mounts/MountTable.h"

VelkComponentFactory::VelkComponentFactory() = default;
VelkComponentFactory::~VelkComponentFactory() = default;

// Each operation names what it will create once its subsystem is part of the program.

// VstManagerControl (effects and plug-in effects), below the engine root: its scanner keeps the plug-in
// cache in the folder of the location "CachedVstPluginsPath" and runs the host program from the
// setting "ApplicationPath".
ilx::RefPtr<VstManagerControlInterface> VelkComponentFactory::createVstManager(LocationControl*, VelkEngine* engine,
                                                                               StateMap* stateMap) {
  if (!engine || !stateMap)
    return nullptr;
  Property* cachePath = stateMap->getProperty("/Engine/Locations/CachedVstPluginsPath");
  const QString cacheFolder = StringTranslator::stringOf(cachePath->state());
  const QString applicationFolder = QDir::cleanPath(QSettings("Corvane", "Velk").value("ApplicationPath").toString());
  ilx::RefPtr<VstManagerControl> control(new VstManagerControl(engine, stateMap, QDir(cacheFolder), applicationFolder));
  engine->addChildWithValue(control.get(), "Node");
  return control;
}

// PeakFileManager, then MetaDataCache, IPodDatabase, MetadataReader, the decoding sessions and
// AudioCDReaderCache (audio sources).
void VelkComponentFactory::createProcessSingletons() {
  PeakFileManager::createInstance();
  // The cache with the iPod database (the iPods attached now are the ones found) and the reader.
  MetaDataCache::createInstance(*PeakFileManager::instance(), Velk::processMountInfo());
  Velk::DecodingServices::createInstance();
  Velk::CdReaderCache::createInstance();
}

void VelkComponentFactory::destroyProcessSingletons(bool) {
  MetaDataCache::destroyInstance();
  PeakFileManager::destroyInstance();
  Velk::DecodingServices::destroyInstance();
  Velk::CdReaderCache::destroyInstance();
}

// AssignmentLearner (controller devices and assignments).
void VelkComponentFactory::createAssignmentLearner(VelkEngine*, StateMap*, const QString&) {}

// DeckControl, MixerControl, FxRackControl and the FxControl slots; then VstFxControl (plug-in
// effects), which asks the engine for its window checks.
void VelkComponentFactory::createDeckControls(VelkEngine* engine, VelkNode* deckNode, int deck, int numFx,
                                              EngineListener* listener, StateMap* stateMap, VelkTimer* timer) {
  if (!deckNode)
    return;
  ilx::RefPtr<DeckControl> control(new DeckControl(deckNode, deck, listener, stateMap, timer));
  deckNode->addChildWithValue(control.get(), "Node");
  ilx::RefPtr<MixerControl> mixer(new MixerControl(deckNode, deck, listener, stateMap));
  deckNode->addChildWithValue(mixer.get(), "Node");
  ilx::RefPtr<FxRackControl> rack(new FxRackControl(mixer.get(), deck, listener, stateMap));
  mixer->addChildWithValue(rack.get(), "Node");
  for (int place = 0; place < numFx; ++place) {
    ilx::RefPtr<FxControl> slot(new FxControl(rack.get(), deck, place, listener, stateMap, timer));
    rack->addChildWithValue(slot.get(), "Node");
  }
  VstFxControl::WindowCheck windowCheck;
  if (engine)
    windowCheck = [engine](int ms) { engine->scheduleVstWindowCheck(ms); };
  ilx::RefPtr<VstFxControl> vst(new VstFxControl(rack.get(), deck, listener, stateMap, std::move(windowCheck)));
  rack->addChildWithValue(vst.get(), "Node");
}

// SamplerRackControl with one sampler node per sampler, below the engine root; the engine tick
// reaches the sampler nodes through the engine's timer.
void VelkComponentFactory::createSamplerRack(VelkEngine* engine, EngineListener* listener, StateMap* stateMap,
                                             int numSamplers) {
  if (!engine)
    return;
  ilx::RefPtr<SamplerRackControl> rack(
      new SamplerRackControl(engine, listener, stateMap, numSamplers, engine->timer()));
  engine->addChildWithValue(rack.get(), "Node");
}

// MasterControl (engine control nodes), with its tap-tempo object on the engine timer.
void VelkComponentFactory::createMasterControl(VelkEngine* engine, EngineListener* listener, StateMap* stateMap,
                                               VelkTimer* timer, bool standalone) {
  if (!engine)
    return;
  _master = new MasterControl(engine, listener, stateMap, timer, standalone);
  _master->setTempoTap(std::make_unique<TempoTap>(timer, _master.get()));
  engine->addChildWithValue(_master.get(), "Node");
}

// HyperFXControl, below the engine root.
void VelkComponentFactory::createHyperFxControl(VelkEngine* engine, EngineListener* listener, StateMap* stateMap) {
  if (!engine)
    return;
  ilx::RefPtr<HyperFXControl> control(new HyperFXControl(engine, listener, stateMap));
  engine->addChildWithValue(control.get(), "Node");
}

// WaveFormControl, below the engine root, writing to the panel through the ReWire device.
ilx::RefPtr<WaveFormControlInterface> VelkComponentFactory::createWaveFormControl(VelkEngine* engine,
                                                                                  EngineListener* listener,
                                                                                  StateMap* stateMap,
                                                                                  ReWireDeviceInterface* device) {
  if (!engine)
    return nullptr;
  ilx::RefPtr<WaveFormControl> control(new WaveFormControl(engine, listener, stateMap, device, engine->timer()));
  engine->addChildWithValue(control.get(), "Node");
  return control;
}

// Sequencer (audio device, mix buses and output).
ilx::RefPtr<Sequencer> VelkComponentFactory::createSequencer(EngineListener* listener, EngineWrapper* wrapper) {
  _sequencer = new EngineSequencer(listener, wrapper);
  return _sequencer;
}

// ControllerDeviceHandler (controller devices and assignments) on the system's MIDI ports, below the
// engine root, with the sequencer as its clock handler; handed to the master node, which passes it
// the keys typed in plug-in windows.
ilx::RefPtr<ControllerDeviceHandlerInterface> VelkComponentFactory::createControllerDeviceHandler(VelkEngine* engine,
                                                                                                  StateMap* stateMap,
                                                                                                  VelkTimer* timer,
                                                                                                  bool) {
  ilx::RefPtr<ControllerDeviceHandler> handler;
  if (engine) {
    handler = new ControllerDeviceHandler(engine, stateMap, Velk::CombinedMidiPorts::createSystemPorts(),
                                          _sequencer.get(), timer);
    engine->addChildWithValue(handler.get(), "Node");
  }
  if (_master)
    _master->setControllerDeviceHandler(handler.get());
  return handler;
}

// Device (audio device, mix buses and output).
namespace {
// The Device's parts from the subsystems beside the audio core: the signal paths (signal path and
// vinyl control), the sampler rack, metronome and track preview (audio sources), the recorder (audio
// device) and the limiters (effects). The signal paths play their deck sources; their equalisers and
// effects racks are not part of the program yet.
class VelkDeviceParts : public DevicePartsFactory {
public:
  std::unique_ptr<Recorder> createRecorder(EngineListener* listener) override {
    return std::make_unique<Recorder>(listener);
  }
  std::unique_ptr<SamplerRack> createSamplerRack(EngineListener* listener, Device* device) override {
    StateMap* map = listener ? listener->stateMap() : nullptr;
    const int count = map ? ConstantsReader(map, "").readInt("/Constants/NumSamplers", 0) : 0;
    return std::make_unique<UnitSamplerRack>(listener, device, std::max(0, count));
  }
  std::unique_ptr<Metronome> createMetronome(EngineListener* listener, Device* device) override {
    return std::make_unique<MetronomePlayer>(listener, device);
  }
  std::unique_ptr<TrackPreview> createTrackPreview(EngineListener* listener, Device* device) override {
    return std::make_unique<TrackPreviewPlayer>(listener, device);
  }
  std::unique_ptr<Limiter> createLimiter(bool master, EngineListener* listener) override {
    return std::make_unique<OutputLimiter>(master, listener);
  }
  std::shared_ptr<SignalPathInterface> createSignalPath(int deck, EngineListener* listener, Device* device,
                                                        LocationControl* locations, VelkTimer* timer) override {
    return std::make_shared<SignalPath>(deck, listener, device, locations, timer,
                                        std::make_shared<VelkSignalPathParts>());
  }
};
}  // namespace

// The engine's audio device (audio device, mix buses and output).
ilx::RefPtr<Device> VelkComponentFactory::createDevice(EngineListener* listener, LocationControl* locations,
                                                       VelkTimer* timer) {
  VelkDeviceParts parts;
  return new AudioDevice(listener, locations, timer, parts);
}

// SnapshotControl (engine control nodes), below the engine root; it keeps its snapshots in the folder
// and reads the folder once.
void VelkComponentFactory::createSnapshotControl(VelkEngine* engine, StateMap* stateMap,
                                                 const QString& snapshotFolder) {
  if (!engine)
    return;
  ilx::RefPtr<SnapshotControl> control(new SnapshotControl(engine, stateMap));
  engine->addChildWithValue(control.get(), "Node");
  control->ensureFolderExists(QDir(snapshotFolder));
  control->scanFolder();
}
