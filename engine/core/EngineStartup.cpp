/*
 * Builds the engine step by step, filling in members of the VelkEngine it was given and publishing
 * a progress value and text between most steps. run() fixes the order, and later steps rely on
 * earlier ones: the listener and wrapper come before the nodes and audio objects that take them,
 * and the preferences node before its calibration children. The sequencer is made before the DSP
 * step hands it to the wrapper. Objects whose types belong to other parts of the engine come from
 * the component factory, while the plain nodes are made here directly.
 */
#include "engine/core/EngineStartup.h"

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
#include "engine/core/CReWireEngine.h"
#include "engine/core/ControlCalibrationControl.h"
#include "engine/core/EngineComponentFactory.h"
#include "engine/core/EngineListener.h"
#include "engine/core/EngineWrapper.h"
#include "engine/core/LocationControl.h"
#include "engine/core/NumberedName.h"
#include "engine/core/PreferencesControl.h"
#include "engine/core/SequencerControl.h"
#include "engine/core/ToolBarControl.h"
#include "engine/core/VelkEngine.h"
#include "engine/core/VelkTimer.h"
#include "engine/effects/VstManagerControlInterface.h"

namespace {

// Matches the deck index range 0 to 3 of EngineObserver; _createCalibrations also uses it for its
// inputs.
constexpr int kDecks = 4;

// Looks the text up in the "Engine" context; Qt returns the source text itself when no translation
// is found.
QString translated(const char* text) { return QCoreApplication::translate("Engine", text); }

}  // namespace

// Keeps only a reference, so the engine must outlive this object.
EngineStartup::EngineStartup(VelkEngine& engine) : _engine(engine) {}

EngineStartup::~EngineStartup() = default;

// The progress properties and _device must already be set on the engine, since _progress uses them
// without a check.
void EngineStartup::run() {
  _prepare();
  _progress(0.1, "Creating engine ...", Order::ValueFirst);
  _createEngine();
  _progress(0.2, "Creating control layer ...", Order::ValueFirst);
  _createControlLayer();
  _progress(0.3, "Initializing Assignment system ...", Order::ValueFirst);
  _initAssignmentSystem();
  for (int deck = 0; deck < kDecks; ++deck) {
    // 0.1 * deck is computed first, as a double, so the division by 4 keeps its fraction: decks 0
    // to 3 report 0.3, 0.325, 0.35 and 0.375, staying below the 0.4 of the next stage. The text
    // shows the zero-based index, while the node of deck 0 is named "Deck1".
    _progress(0.3 + 0.1 * deck / 4, translated("Creating deck ... %1").arg(deck), Order::TextFirst);
    _createDeck(deck);
  }
  // Has no progress report of its own and needs _preferences from _createControlLayer.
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

// Publishes both halves in the requested order, then calls the device's idle() once, after the
// second, so that call comes when value and text belong to the same step.
void EngineStartup::_progress(double value, const QString& text, Order order) {
  auto publishValue = [&] {
    // The RefPtr keeps the translator alive while the raw controller pointer is used. A null
    // translator or one of another type makes the cast null, and then the value is skipped but the
    // text is still published.
    ilx::RefPtr<Translator> translator = _engine._startupProgress->translator();
    if (auto* controller = dynamic_cast<ExternalControllerTranslator*>(translator.get()))
      controller->setValue(static_cast<float>(value), 0, 0);
  };
  auto publishText = [&] {
    if (ilx::RefPtr<StringTranslator> info = _engine._startupProgressInfo->stringTranslator())
      info->setString(text);
  };
  if (order == Order::ValueFirst) {
    publishValue();
    publishText();
  } else {
    publishText();
    publishValue();
  }
  _engine._device->idle();
}

// Limits a configured count to 0 through maximum, with a warning when it changes the value. With a
// maximum of 8, -3 gives 0, 12 gives 8, and 8 itself passes silently. The name serves only the
// message.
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
  qDebug("Processing StateFile from %s", qUtf8Printable(_engine._applicationPath + VelkEngine::kStateFileName));
  VelkEngine* engine = &_engine;
  _engine._vstManager =
      _engine._components->createVstManager(_engine._locations.get(), engine, _engine._stateMap.get());
  // Decided before the steps that ask isStandalone(): the master control, the controller device
  // handler and the ReWire MIDI device depend on the answer.
  if (_engine._device->audioDeviceManager())
    _engine._standalone.store(true, std::memory_order_release);
  _engine._components->createProcessSingletons();
}

void EngineStartup::_createEngine() {
  // The listener comes before the wrapper because the wrapper's constructor needs the sampler
  // count, which is read through the listener's state map. Its engineWrapper() therefore stays
  // null until setEngineWrapper() below.
  _engine._listener = new EngineListener(_engine._stateMap.get());
  StateMap* listenerMap = _engine._listener->stateMap();
  ilx::RefPtr<StringTranslator> samplers = listenerMap->getProperty("/Constants/NumSamplers")->stringTranslator();
  // A constant without a string translator counts as 0 samplers.
  _numSamplers = _clampedCount("NumSamplers", samplers ? samplers->toInt() : 0, kMaxSamplers);
  _engine._wrapper = new EngineWrapper(_numSamplers);
  _engine._listener->setEngineWrapper(_engine._wrapper.get());
  // kDefaultFxSlots is the fallback for the read, and the result still goes through the clamp, so
  // each deck is given between 0 and kMaxFxSlots slots.
  _numFx = _clampedCount(
      "NumFX", ConstantsReader(_engine._stateMap.get(), "/Constants/").readInt("NumFX", kDefaultFxSlots), kMaxFxSlots);
}

void EngineStartup::_createControlLayer() {
  _engine._controlStates = new StateNode(&_engine, "ControlStates", _engine._stateMap.get());
  // Kept as a member because _createCalibrations later hangs its nodes below it.
  _preferences = new PreferencesControl(&_engine, _engine._listener.get(), _engine._stateMap.get());
  _engine.addChildWithValue(_preferences.get(), "Node");
}

void EngineStartup::_initAssignmentSystem() {
  _engine._components->createAssignmentLearner(&_engine, _engine._stateMap.get(), _engine.location("AssignmentPath"));
}

void EngineStartup::_createDeck(int deck) {
  ilx::RefPtr<VelkNode> deckNode(
      new VelkNode(&_engine, numberedName("Deck", deck), _engine._stateMap.get(), _engine._listener.get()));
  // The deck node joins the engine before the factory receives it as the parent for the deck's
  // controls.
  _engine.addChildWithValue(deckNode.get(), "Node");
  _engine._components->createDeckControls(&_engine, deckNode.get(), deck, _numFx, _engine._listener.get(),
                                          _engine._stateMap.get(), _engine._timer.get());
}

void EngineStartup::_createCalibrations() {
  for (int input = 0; input < kDecks; ++input) {
    ilx::RefPtr<ControlCalibrationControl> calibration(
        new ControlCalibrationControl(_preferences.get(), input, _engine._listener.get(), _engine._stateMap.get()));
    // The parent is the preferences node here, not the engine as for the decks.
    _preferences->addChildWithValue(calibration.get(), "Node");
  }
}

void EngineStartup::_createSamplers() {
  VelkEngine* engine = &_engine;
  EngineListener* listener = _engine._listener.get();
  StateMap* map = _engine._stateMap.get();
  EngineComponentFactory& components = *_engine._components;
  components.createSamplerRack(engine, listener, map, _numSamplers);
  components.createMasterControl(engine, listener, map, _engine._timer.get(), _engine.isStandalone());
  components.createHyperFxControl(engine, listener, map);
  ilx::RefPtr<SequencerControl> sequencer(new SequencerControl(engine, listener, map));
  _engine.addChildWithValue(sequencer.get(), "Node");
  ilx::RefPtr<ToolBarControl> toolBar(new ToolBarControl(engine, listener, map));
  _engine.addChildWithValue(toolBar.get(), "Node");
  _engine._waveFormControl = components.createWaveFormControl(engine, listener, map, _engine.reWireEngine());
}

void EngineStartup::_createAssignmentsInfrastructure() {
  VelkEngine& engine = _engine;
  // MixerMode is the only two-state property below whose initial state is built with true;
  // GuiWindowActiveState and Standalone start from false. The quit and save requests use action
  // triggers instead.
  engine._guiWindowActiveState = engine.createProperty(
      "GuiWindowActiveState", TwoStateTranslator::createInitialState(false, false, "On", "Off"), true, false, true);
  engine._guiPid =
      engine.createProperty("GuiPid", StringTranslator::createInitialState(QByteArray()), true, true, true);
  engine._quit = engine.createProperty("Quit", ActionTriggerTranslator::createInitialState(false, false, "", ""), true,
                                       true, false);
  engine._guiQuit = engine.createProperty("GuiQuit", ActionTriggerTranslator::createInitialState(false, false, "", ""),
                                          false, true, false);
  engine._standaloneProperty = engine.createProperty(
      "Standalone", TwoStateTranslator::createInitialState(false, false, "", ""), false, true, false);
  engine._mixerMode = engine.createProperty(
      "MixerMode", TwoStateTranslator::createInitialState(true, true, "External", "Internal"), true, false, true);
  engine._saveState = engine.createProperty(
      "SaveState", ActionTriggerTranslator::createInitialState(false, false, "", ""), true, true, false);
}

void EngineStartup::_initMidiSubsystem() {
  VelkEngine& engine = _engine;
  StateMap* map = engine._stateMap.get();
  // Made before the audio device; _createDsp passes it to the wrapper.
  engine._sequencer = engine._components->createSequencer(engine._listener.get(), engine._wrapper.get());
  engine._controllerDeviceHandler =
      engine._components->createControllerDeviceHandler(&engine, map, engine._timer.get(), engine.isStandalone());
  // The factory may return no handler, and then the paths are not set.
  if (ControllerDeviceHandlerInterface* handler = engine._controllerDeviceHandler.get()) {
    handler->setAssignmentPath(_engine.location("AssignmentPath"));
    handler->setUserAssignmentPath(_engine.location("UserAssignmentPath"));
    handler->setTranslatorPath(_engine.location("MIDITranslatorPath"));
  }
  map->getProperty("/Ping")->setState(PingTranslator::createInitialState(), true);
  engine._usageRead = map->getProperty("/UsageRead");
  engine._usageRead->setState(DoubleTranslator::createInitialState(0.0), true);
  engine._usageSend = map->getProperty("/UsageSend");
  engine._usageSend->setState(DoubleTranslator::createInitialState(0.0), true);
}

void EngineStartup::_createDsp() {
  VelkEngine& engine = _engine;
  engine._audioDevice =
      engine._components->createDevice(engine._listener.get(), engine._locations.get(), engine._timer.get());
  // The wrapper receives the device and the sequencer before _startEngine gives it an audio
  // format. The sequencer may be null, so only the direct call on it is guarded.
  engine._wrapper->setDevice(engine._audioDevice.get());
  engine._wrapper->setSequencer(engine._sequencer.get());
  if (engine._sequencer)
    engine._sequencer->setFlag(false);
  // The temporary UTF-8 array lives until the end of this statement, so the pointer is valid only
  // during the call.
  engine._wrapper->getMasterSection()->setMetronomeSample(_engine.location("MetronomeSamplePath").toUtf8().constData());
  engine._components->createSnapshotControl(&engine, engine._stateMap.get(), _engine.location("SnapshotPath"));
}

void EngineStartup::_startEngine() {
  // The host's latest audio format: the one the device was opened with, or a newer one.
  const int rate = _engine._audioInfoSampleRate.load(std::memory_order_relaxed);
  // A stored rate of 48000 is used as 48000.0; 0 or less falls back to the engine's own sample
  // rate.
  const double sampleRate = rate > 0 ? static_cast<double>(rate) : _engine.sampleRate();
  _engine._wrapper->setAudioFormat(sampleRate, _engine._audioInfoMaxBlock.load(std::memory_order_relaxed));
}

void EngineStartup::_updateObservers() {
  VelkEngine& engine = _engine;
  StateMap* map = engine._stateMap.get();
  // Runs once the nodes, samplers and DSP exist, so the notification covers the properties they
  // created; the MIDI devices are examined only after that and one idle() call.
  map->notifyAllProperties();
  engine._device->idle();
  if (ControllerDeviceHandlerInterface* handler = engine._controllerDeviceHandler.get()) {
    handler->analyzeMidiDevices(true);
    if (!engine.isStandalone())
      handler->createReWireMidiDevice();
  }
  // Works in one direction: the preference can switch AutoDetect on, but when it is off AutoDetect
  // keeps its state.
  if (VelkEngine::_twoStateOf(map->findProperty("/Engine/Preferences/AutoSetupKnownDevices")))
    VelkEngine::_setTwoState(map->findProperty("/Engine/ControllerDevicesControl/AutoDetect"), true);
}

void EngineStartup::_initAudioDeviceManager() {
  // Raised before the device manager is handed over. The release store lets a thread that sees the
  // flag through an acquire load also see what the earlier steps wrote. The manager may be null,
  // as the test in _prepare allows.
  _engine._initialised.store(true, std::memory_order_release);
  _engine.setAudioDeviceManager(_engine._device->audioDeviceManager());
}

void EngineStartup::_finish() {
  // Dropped only at the end, so the steps above create their nodes and properties before the state
  // map loses its deserializer.
  _engine._stateMap->setDeSerializer(nullptr);
  if (_engine._vstManager)
    _engine._vstManager->setStarted(true);
}
