/*
 * Builds the engine in a fixed sequence of steps, publishing progress and ticking the device
 * between most of them. Parts collect in _parts, where later steps find what earlier ones made:
 * the listener and wrapper come first, then the nodes that are given the listener, then the
 * sequencer and the audio device. _createDsp connects the last of them and moves the whole record
 * into the engine, so the steps after it go through _engine. Only then are all properties
 * notified, the engine marked initialised and the VST manager told that it has started. Reordering
 * steps breaks these dependencies.
 */
#include "engine/object/EngineStartup.h"

#include <QCoreApplication>
#include <QtGlobal>

#include "common/state/RealTimeThreadStateMap.h"
#include "common/state/files/ConstantsReader.h"
#include "common/state/translators/DoubleTranslator.h"
#include "common/state/translators/ExternalControllerTranslator.h"
#include "common/state/translators/PingTranslator.h"
#include "common/state/translators/StringTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "engine/audio/Device.h"
#include "engine/audio/Sequencer.h"
#include "engine/controllers/ControllerDeviceHandlerInterface.h"
#include "engine/controls/WaveFormControlInterface.h"
#include "engine/core/EngineListener.h"
#include "engine/core/NumberedName.h"
#include "engine/core/VelkTimer.h"
#include "engine/effects/VstManagerControlInterface.h"
#include "engine/facade/EngineWrapper.h"
#include "engine/nodes/ControlCalibrationControl.h"
#include "engine/nodes/ControlValues.h"
#include "engine/nodes/LocationControl.h"
#include "engine/nodes/PreferencesControl.h"
#include "engine/nodes/SequencerControl.h"
#include "engine/nodes/ToolBarControl.h"
#include "engine/object/EngineComponentFactory.h"
#include "engine/object/ReWireDeviceInterface.h"
#include "engine/object/VelkEngine.h"

namespace {

// Counts the calibration nodes as well as the decks. The progress formula in run divides by a
// literal 4, which has to change along with this.
constexpr int kDecks = 4;

// "Engine" is the translation context, part of the key under which Qt looks these texts up;
// changing it loses existing translations.
QString translated(const char* text) {
  return QCoreApplication::translate("Engine", text);
}

}  // namespace

EngineStartup::EngineStartup(VelkEngine& engine)
    : _engine(engine), _map(engine.realTimeStateMap()), _components(engine.components()) {}

EngineStartup::~EngineStartup() = default;

void EngineStartup::run() {
  _prepare();
  _progress(0.1, "Creating engine ...", Order::ValueFirst);
  _createEngine();
  _progress(0.2, "Creating control layer ...", Order::ValueFirst);
  _createControlLayer();
  _progress(0.3, "Initializing Assignment system ...", Order::ValueFirst);
  _initAssignmentSystem();
  for (int deck = 0; deck < kDecks; ++deck) {
    // Spreads the decks over the span from 0.3 to 0.4: deck 0 publishes 0.3, deck 2 publishes 0.3
    // + 0.1 * 2 / 4 = 0.35 and deck 3 publishes 0.375, so the value stays below the 0.4 of the
    // samplers.
    _progress(0.3 + 0.1 * deck / 4, translated("Creating deck ... %1").arg(deck), Order::TextFirst);
    _createDeck(deck);
  }
  // Needs the preferences node from _createControlLayer as parent. It has no progress message of
  // its own and runs under that of the last deck.
  _createCalibrations();
  _progress(0.4, translated("Creating samplers ..."), Order::TextFirst);
  _createSamplers();
  _progress(0.5, translated("Creating assignments infrastructure ..."), Order::TextFirst);
  _createAssignmentsInfrastructure();
  _progress(0.6, translated("Initializing MIDI subsystem ..."), Order::TextFirst);
  _initMidiSubsystem();
  _progress(0.7, translated("Creating managers ..."), Order::TextFirst);
  _progress(0.75, translated("Creating DSP ..."), Order::TextFirst);
  _createDsp();
  _progress(0.8, translated("Starting Velk Engine ..."), Order::TextFirst);
  _startEngine();
  _progress(0.9, translated("Updating observers ..."), Order::TextFirst);
  _updateObservers();
  _progress(0.95, translated("Initializing audio device manager ..."), Order::TextFirst);
  _initAudioDeviceManager();
  _progress(1.0, translated("Success"), Order::TextFirst);
  _finish();
}

// Looks both properties up by path at every call. If a property or a fitting translator is
// missing, that half is skipped silently and the start-up goes on, so progress is purely
// informative.
void EngineStartup::_progress(double value, const QString& text, Order order) {
  StateMap* map = _engine.realTimeStateMap();
  auto publishValue = [&] {
    Property* progress = map->findProperty("/Engine/StartupProgress");
    ilx::RefPtr<Translator> translator = progress ? progress->translator() : nullptr;
    // The cast yields a plain pointer; the RefPtr beside it keeps the translator alive during the
    // call.
    if (auto* controller = dynamic_cast<ExternalControllerTranslator*>(translator.get()))
      controller->setValue(static_cast<float>(value), 0, 0);
  };
  auto publishText = [&] {
    Property* info = map->findProperty("/Engine/StartupProgressInfo");
    if (ilx::RefPtr<StringTranslator> translator = info ? info->stringTranslator() : nullptr)
      translator->setString(text);
  };
  if (order == Order::ValueFirst) {
    publishValue();
    publishText();
  } else {
    publishText();
    publishValue();
  }
  // This tick runs in the middle of the start-up. Until _createDsp has handed the parts over, the
  // engine does not hold them yet, so whatever a tick reaches must cope with their absence.
  _engine.reWireEngine()->idle();
}

// Forces a configured count into 0 to maximum and logs a warning when it had to change it. With a
// maximum of 8, for example, -3 gives 0, 5 stays 5 and 12 gives 8.
int EngineStartup::_clampedCount(const char* name, int value, int maximum) {
  if (value < 0) {
    qWarning("EngineStartup: /Constants/%s is %d; 0 is used", name, value);
    return 0;
  }
  if (value > maximum) {
    qWarning("EngineStartup: /Constants/%s is %d; %d is used", name, value, maximum);
    return maximum;
  }
  return value;
}

// ---- the steps ----------------------------------------------------------------------------------------

void EngineStartup::_prepare() {
  // Only logs the path; this step does not read the state file itself.
  qDebug("Processing StateFile from %s", qUtf8Printable(_engine.stateFolder() + "/" + VelkEngine::kStateFileName));
  _parts.vstManager = _components.createVstManager(_engine.locations(), &_engine, _map);
  _engine.detectStandalone();
  _engine.startJuceRuntime();
  _components.createProcessSingletons();
}

// The listener has to come first: the sampler count is read through its state map, the wrapper is
// constructed with that count, and only then can the listener be given the wrapper.
void EngineStartup::_createEngine() {
  _parts.listener = new EngineListener(_map);
  StateMap* listenerMap = _parts.listener->stateMap();
  ilx::RefPtr<StringTranslator> samplers = listenerMap->getProperty("/Constants/NumSamplers")->stringTranslator();
  // Without a string translator the count is 0. The clamped value is kept because _createSamplers
  // must build as many samplers as the wrapper was made for.
  _numSamplers = _clampedCount("NumSamplers", samplers ? samplers->toInt() : 0, kMaxSamplers);
  _parts.wrapper = new EngineWrapper(_numSamplers);
  _parts.listener->setEngineWrapper(_parts.wrapper.get());
  // Read once here for all decks, so this has to run before the first _createDeck; kDefaultFxSlots
  // is the fallback handed to the reader.
  _numFx = _clampedCount("NumFX", ConstantsReader(_map, "/Constants/").readInt("NumFX", kDefaultFxSlots), kMaxFxSlots);
}

// The preferences node is also kept in _preferences, because _createCalibrations later hangs its
// nodes below it.
void EngineStartup::_createControlLayer() {
  _parts.controlStates = new StateNode(&_engine, "ControlStates", _map);
  _preferences = new PreferencesControl(&_engine, _parts.listener.get(), _map);
  _engine.addChildWithValue(_preferences.get(), "Node");
}

void EngineStartup::_initAssignmentSystem() {
  _components.createAssignmentLearner(&_engine, _map, _engine.location("AssignmentPath"));
}

// The deck node joins the tree before the factory is called, so the controls are created below a
// parent that is already in place.
void EngineStartup::_createDeck(int deck) {
  ilx::RefPtr<VelkNode> deckNode(new VelkNode(&_engine, numberedName("Deck", deck), _map, _parts.listener.get()));
  _engine.addChildWithValue(deckNode.get(), "Node");
  _components.createDeckControls(&_engine, deckNode.get(), deck, _numFx, _parts.listener.get(), _map, _engine.timer());
}

void EngineStartup::_createCalibrations() {
  for (int input = 0; input < kDecks; ++input) {
    ilx::RefPtr<ControlCalibrationControl> calibration(
        new ControlCalibrationControl(_preferences.get(), input, _parts.listener.get(), _map));
    _preferences->addChildWithValue(calibration.get(), "Node");
  }
}

// The sampler count must be the one given to the wrapper in _createEngine. The SequencerControl
// made here is only a tree node; the Sequencer that the wrapper uses is created later, in
// _initMidiSubsystem.
void EngineStartup::_createSamplers() {
  VelkEngine* engine = &_engine;
  EngineListener* listener = _parts.listener.get();
  StateMap* map = _map;
  _components.createSamplerRack(engine, listener, map, _numSamplers);
  _components.createMasterControl(engine, listener, map, _engine.timer(), _engine.isStandalone());
  _components.createHyperFxControl(engine, listener, map);
  ilx::RefPtr<SequencerControl> sequencer(new SequencerControl(engine, listener, map));
  _engine.addChildWithValue(sequencer.get(), "Node");
  ilx::RefPtr<ToolBarControl> toolBar(new ToolBarControl(engine, listener, map));
  _engine.addChildWithValue(toolBar.get(), "Node");
  _parts.waveFormControl = _components.createWaveFormControl(engine, listener, map, _engine.reWireEngine());
}

// Creates no assignments: it makes the engine's own control properties and keeps them in _parts.
// The two-state and trigger properties start off, except MixerMode, whose initial state is on.
void EngineStartup::_createAssignmentsInfrastructure() {
  VelkEngine& engine = _engine;
  _parts.guiWindowActiveState = engine.createProperty(
      "GuiWindowActiveState", TwoStateTranslator::createInitialState(false, false, "On", "Off"), true, false, true);
  _parts.guiPid = engine.createProperty("GuiPid", StringTranslator::createInitialState(QByteArray()), true, true, true);
  _parts.quit = engine.createProperty("Quit", ActionTriggerTranslator::createInitialState(false, false, "", ""), true,
                                      true, false);
  _parts.guiQuit = engine.createProperty("GuiQuit", ActionTriggerTranslator::createInitialState(false, false, "", ""),
                                         false, true, false);
  _parts.standalone = engine.createProperty("Standalone", TwoStateTranslator::createInitialState(false, false, "", ""),
                                            false, true, false);
  _parts.mixerMode = engine.createProperty(
      "MixerMode", TwoStateTranslator::createInitialState(true, true, "External", "Internal"), true, false, true);
  _parts.saveState = engine.createProperty(
      "SaveState", ActionTriggerTranslator::createInitialState(false, false, "", ""), true, true, false);
}

// The sequencer is created before the controller device handler because the factory takes the beat
// clock handler from it.
void EngineStartup::_initMidiSubsystem() {
  StateMap* map = _map;
  _parts.sequencer = _components.createSequencer(_parts.listener.get(), _parts.wrapper.get());
  _parts.controllerDeviceHandler =
      _components.createControllerDeviceHandler(&_engine, map, _engine.timer(), _engine.isStandalone());
  // The factory may answer null. Otherwise the three folders have to be set now, before
  // _updateObservers lets the handler analyse the MIDI devices.
  if (ControllerDeviceHandlerInterface* handler = _parts.controllerDeviceHandler.get()) {
    handler->setAssignmentPath(_engine.location("AssignmentPath"));
    handler->setUserAssignmentPath(_engine.location("UserAssignmentPath"));
    handler->setTranslatorPath(_engine.location("MIDITranslatorPath"));
  }
  // Ping and the two usage values sit at the root of the tree, not below "/Engine", so they come
  // from the map instead of the engine's createProperty.
  map->getProperty("/Ping")->setState(PingTranslator::createInitialState(), true);
  _parts.usageRead = map->getProperty("/UsageRead");
  _parts.usageRead->setState(DoubleTranslator::createInitialState(0.0), true);
  _parts.usageSend = map->getProperty("/UsageSend");
  _parts.usageSend->setState(DoubleTranslator::createInitialState(0.0), true);
}

// Connects the wrapper with the device and the sequencer, either of which may be null, and then
// hands everything over.
void EngineStartup::_createDsp() {
  _parts.audioDevice = _components.createDevice(_parts.listener.get(), _engine.locations(), _engine.timer());
  _parts.wrapper->setDevice(_parts.audioDevice.get());
  _parts.wrapper->setSequencer(_parts.sequencer.get());
  if (_parts.sequencer)
    _parts.sequencer->setFreewheelOnStop(false);
  _parts.wrapper->getMasterSection()->setMetronomeSample(_engine.location("MetronomeSamplePath").toUtf8().constData());
  _components.createSnapshotControl(&_engine, _map, _engine.location("SnapshotPath"));
  // Everything is built: from here on the engine holds its parts and the later steps reach them
  // through it.
  _vstManager = _parts.vstManager.get();
  // No later step may read _parts, since its contents are moved away here. That is why _vstManager
  // was taken beforehand as a plain pointer for _finish; the engine's reference keeps the object
  // alive.
  _engine.adoptParts(std::move(_parts));
}

void EngineStartup::_startEngine() {
  // The host's latest audio format: the one the device was opened with, or a newer one.
  _engine.engineWrapper()->setAudioFormat(_engine.hostSampleRate(), _engine.hostMaxBlock());
}

void EngineStartup::_updateObservers() {
  // Has to follow the creation of the audio device: PreferencesControl, for one, ignores changes
  // that arrive earlier and relies on this round to apply the restored values.
  _map->notifyAllProperties();
  _engine.reWireEngine()->idle();
  // Fetched from the engine because _parts has been given away. Only an engine that is not
  // standalone also gets the ReWire MIDI device.
  if (ControllerDeviceHandlerInterface* handler = _engine.controllerDeviceHandler()) {
    handler->analyzeMidiDevices(true);
    if (!_engine.isStandalone())
      handler->createReWireMidiDevice();
  }
  // Works in one direction only: a preference that is on switches AutoDetect on, while one that is
  // off leaves AutoDetect as it is.
  if (Velk::switchState(_map->findProperty("/Engine/Preferences/AutoSetupKnownDevices")))
    if (Property* autoDetect = _map->findProperty("/Engine/ControllerDevicesControl/AutoDetect"))
      if (ilx::RefPtr<TwoStateTranslator> translator = autoDetect->translatorAs<TwoStateTranslator>())
        translator->setState(true);
}

void EngineStartup::_initAudioDeviceManager() {
  // Allowed only now that the parts are adopted, because the audio thread may read them once the
  // engine counts as initialised. The manager passed next is null under a foreign mixer.
  _engine.markInitialised();
  _engine.setAudioDeviceManager(_engine.reWireEngine()->audioDeviceManager());
}

void EngineStartup::_finish() {
  // Cleared as late as this so that all nodes and properties of the start-up are created before
  // the map loses its deserialiser.
  _map->setDeSerializer(nullptr);
  // Null when the factory supplied no VST manager.
  if (_vstManager)
    _vstManager->setStarted(true);
}
