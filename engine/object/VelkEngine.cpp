/*
 * Builds and takes down the engine's root node, answers the host's calls and runs the engine's
 * share of each tick. Construction sets up the transport, then the state map and the nodes that
 * publish into it; the first idle step after panelConnected runs the start-up, whose parts arrive
 * through adoptParts. Until the initialised flag is set, idle stops after the queues, and a new
 * audio format or device manager is only noted. The destructor cuts the links to the device and
 * the map before the objects behind them go.
 */
#include "engine/object/VelkEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QtGlobal>

#include "common/state/RealTimeThreadStateMap.h"
#include "common/state/StateDeSerializer.h"
#include "common/state/TranslatorFactory.h"
#include "common/state/files/TextStateFile.h"
#include "common/state/translators/DoubleTranslator.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/StringTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "engine/audio/Device.h"
#include "engine/audio/Sequencer.h"
#include "engine/controllers/ControllerDeviceHandlerInterface.h"
#include "engine/controls/WaveFormControlInterface.h"
#include "engine/core/EngineListener.h"
#include "engine/core/VelkTimer.h"
#include "engine/effects/VstManagerControlInterface.h"
#include "engine/facade/EngineWrapper.h"
#include "engine/nodes/AudioDeviceControl.h"
#include "engine/nodes/BrowserControl.h"
#include "engine/nodes/LocationControl.h"
#include "engine/object/EngineComponentFactory.h"
#include "engine/object/EngineJuceRuntime.h"
#include "engine/object/EngineLog.h"
#include "engine/object/EngineParts.h"
#include "engine/object/EnginePipeWriter.h"
#include "engine/object/EngineStartup.h"
#include "engine/object/ReWireDeviceInterface.h"
#include "engine/object/VelkEngineHandler.h"

// ---- Construction and destruction ---------------------------------------------------------------

VelkEngine::VelkEngine(ReWireDeviceInterface* device, EngineComponentFactory* components)
    : VelkNode(nullptr, "Engine", nullptr, nullptr), _device(device), _components(components) {
  _handler = new VelkEngineHandler(this);

  QSettings settings("Corvane", "Velk");
  _debugOutput = settings.value("EngineDebugOutput", false).toBool();
  _application = QCoreApplication::instance();
  // cleanPath drops a trailing slash, so "/opt/velk/" becomes "/opt/velk" and _ourPrograms can
  // append "/Velk"; a missing setting stays empty.
  _applicationPath = QDir::cleanPath(settings.value("ApplicationPath").toString());

  _createTransport();

  _pipeWriter = new EnginePipeWriter(0, 1, _device);
  _translatorFactory = new TranslatorFactory;
  // The map is built on the translator factory and the pipe writer, so both must exist first.
  _stateMap = new RealTimeThreadStateMap(_translatorFactory.get(), _pipeWriter.get());
  _stateMap->registerOwnerThread();
  setStateMap(_stateMap.get());

  _locations = new LocationControl(this, _stateMap.get());
  addChildWithValue(_locations.get(), "Node");
  // Has to come before the log folder and the stored state below, which look up LogPath and
  // StatePath in the state map.
  _locations->initStateAndLogPaths();

  EngineLogFile::process().setFolder(location("LogPath"));
  // A host that handed over its message handler (its debug window, which logs into a file of its
  // own) gets the engine's messages too, and the engine opens no log of its own: each log file has
  // one writer.
  const QtMessageHandler host = _device->hostDebugOutput();
  // With the debug setting off, messages are discarded even when the host offers a handler;
  // setDebugOutput can still install one later.
  if (!_debugOutput)
    _previousMessageHandler = qInstallMessageHandler(&EngineLog::discardingHandler);
  else
    _previousMessageHandler = qInstallMessageHandler(host ? host : &EngineLog::messageHandler);

  {
    // Registers itself with the state map, which keeps it until the start-up has completed.
    ilx::RefPtr<StateDeSerializer> stored(
        new StateDeSerializer(stateFolder() + "/" + kStateFileName, _stateMap.get(), QString()));
  }

  _velkInitialized = createProperty(
      "VelkInitialized", TwoStateTranslator::createInitialState(false, false, "Yes", "No"), true, false, true);
  _startupProgress = createProperty(
      "StartupProgress", NormalizedFloatTranslator::createInitialState(0.0f, 0.0f, 0.0f, 100.0f, -1.0f, "%.0f %%"),
      false, true, false);
  _startupProgressInfo = createProperty(
      "StartupProgressInfo", StringTranslator::createInitialState("Starting engine ..."), false, true, false);

  _browser = new BrowserControl(this, _stateMap.get());
  addChildWithValue(_browser.get(), "Node");

  _timer = new VelkTimer(_stateMap.get());

  // The remaining locations come before the constants, because _loadConstants asks for the path of
  // its file by location name.
  _locations->initLocations(_applicationPath);
  _loadConstants();
}

VelkEngine::~VelkEngine() {
  if (_messageHandlerManager) {
    for (int pipe = 0; pipe < ReWireDeviceInterface::kPipeCount; ++pipe)
      _messageHandlerManager->removeHandler(pipe);
    // The transport goes with this object (its senders are gone): a hang report still queued for it
    // must not reach the embedded delegate once this object is gone.
    _device->setMessageHandlerManager(nullptr);
    _messageHandlerManager = nullptr;
  }
  // The listener may still be null here, when the engine goes before its start-up has handed over
  // the parts.
  if (_listener)
    _listener->setMuted(true);
  // Gives back the handler found at construction, whatever setDebugOutput has installed since.
  qInstallMessageHandler(_previousMessageHandler);
  _controllerDeviceHandler.reset();
  _controlStates.reset();
  _audioDevice.reset();
  // The nodes may still hold the map for a while; without a writer it sends nothing more.
  _stateMap->setPipeWriter(nullptr);
  _pipeWriter.reset();
  _translatorFactory.reset();
  // An engine that goes before its start-up completed can still have the deserializer registered
  // with the map.
  _stateMap->setDeSerializer(nullptr);
  _stateMap.reset();
  // Runs in the destructor's body, while the component factory, a member, is still alive, and
  // before the JUCE runtime goes.
  _components->destroyProcessSingletons(isInitialised());
  _juce.reset();
  delete _handler;
  _handler = nullptr;
}

void VelkEngine::_createTransport() {
  _messageHandlerManager = new Velk::ReWireMessageHandlerManager(Velk::ReWireMessageHandler::EngineSide, &_delegate);
  // From here the device owns the manager; this object keeps a plain pointer and must not delete
  // it.
  _device->setMessageHandlerManager(_messageHandlerManager);
  _messageHandlerManager->setHangTimeoutMs(kHangTimeoutMs);
  for (int pipe = 0; pipe < ReWireDeviceInterface::kPipeCount; ++pipe)
    _messageHandlerManager->createHandler(pipe)->setProtocolType(Velk::ReWireMessageHandler::RegularProtocol);
  // These two settings need the handlers made by the loop above, since handler(3) and handler(0)
  // are used without a null test.
  _messageHandlerManager->handler(3)->setLockedSending(true);
  // Pipe 0 applies only a few messages per tick: a flood of frames that would be dropped anyway
  // must not queue ahead of the real ones.
  _messageHandlerManager->handler(0)->messageHandler().setMessageCheck(&StateChannel::isWellFormed);
}

void VelkEngine::_loadConstants() {
  const QString path = location("ConstantsPath");
  // A failed load is only logged and construction goes on; the start-up then has defaults of its
  // own, such as four effect slots per deck.
  if (loadTextStateFile(path, _stateMap.get(), QString()))
    qDebug("Constants file loaded from %s successfully !", qUtf8Printable(path));
  else
    qDebug("Constants file could not be loaded from %s !!!!", qUtf8Printable(path));
}

QString VelkEngine::location(const char* name) const {
  Property* property = _stateMap->findProperty(std::string("/Engine/Locations/") + name);
  // A location that is not in the map gives an empty string, so callers that append a file name
  // get a path starting with "/".
  return property ? StringTranslator::stringOf(property->state()) : QString();
}

// ---- Host calls -----------------------------------------------------------------------------------

int VelkEngine::open(const RWOpenInfo& info) {
  _takeAudioInfo(info.audioInfo);
  return 1;
}

void VelkEngine::_takeAudioInfo(const RWAudioInfo& info) {
  // Each value is an atomic of its own and relaxed order publishes nothing else. Size and block
  // length are stored even when the rate is refused below.
  _audioInfoSize.store(info.structSize, std::memory_order_relaxed);
  _audioInfoMaxBlock.store(info.maxBlockFrames, std::memory_order_relaxed);
  // A rate of 0 or less would make every block endless; the last good rate stays.
  if (info.sampleRate <= 0) {
    qWarning("VelkEngine: audio info with the sample rate %d ignored", info.sampleRate);
    return;
  }
  _audioInfoSampleRate.store(info.sampleRate, std::memory_order_relaxed);
  _sampleRate.store(info.sampleRate, std::memory_order_relaxed);
}

void VelkEngine::setAudioInfo(const RWAudioInfo& info) {
  _takeAudioInfo(info);
  // The acquire read in isInitialised makes the facade adopted on the engine thread visible to the
  // host's thread. Before that the stored values wait for the start-up, which can read them
  // through hostSampleRate and hostMaxBlock.
  if (isInitialised() && info.sampleRate > 0)
    _wrapper->setAudioFormat(static_cast<double>(info.sampleRate), info.maxBlockFrames);
}

void VelkEngine::panelConnected() {
  _panelConnected = true;
}

bool VelkEngine::isCloseOK() {
  // Closing is refused while the start-up is on the stack: its nested ticks can let a host request
  // in halfway through the build.
  if (_starting)
    return false;
  if (!isInitialised())
    return true;
  return quitPanelApp();
}

void VelkEngine::close() {
  // The answer is dropped: close stops the idle step even if the panel may not quit yet. Once the
  // quit is running, the panel is not asked again.
  if (!isQuitting())
    isCloseOK();
  _open = false;
}

void VelkEngine::setAudioDeviceManager(AudioDeviceManagerInterface* manager) {
  if (!manager)
    return;
  _standalone.store(true, std::memory_order_release);
  // Does nothing before the start-up has handed over the property, as _setTwoState accepts null;
  // the atomic flag above already holds the mode.
  _setTwoState(_standaloneProperty.get(), true);
  if (!isInitialised())
    return;
  ilx::RefPtr<AudioDeviceControl> control(
      new AudioDeviceControl(this, _listener.get(), _stateMap.get(), manager, stateFolder()));
  // Only a weak pointer is kept and the local reference ends with this call, so the node lives on
  // through the tree it is added to next.
  _audioDeviceControl = control.get();
  addChildWithValue(control.get(), "Node");
}

void VelkEngine::setDebugOutput(QtMessageHandler handler) {
  if (!handler)
    return;
  qInstallMessageHandler(handler);
  qDebug("Installed a Message Handler Successfully!");
}

void VelkEngine::startUp() {
  EngineStartup(*this).run();
}

void VelkEngine::detectStandalone() {
  if (_device->audioDeviceManager())
    _standalone.store(true, std::memory_order_release);
}

void VelkEngine::startJuceRuntime() {
  // A second call keeps the existing runtime. From the next idle step on, its pending messages are
  // dispatched, even while the start-up is still running.
  if (!_juce)
    _juce.reset(new EngineJuceRuntime);
}

void VelkEngine::adoptParts(EngineParts&& parts) {
  // These are plain pointers without atomics of their own; readers on other threads rely on the
  // release store in markInitialised, which must follow.
  _vstManager = std::move(parts.vstManager);
  _listener = std::move(parts.listener);
  _wrapper = std::move(parts.wrapper);
  _controlStates = std::move(parts.controlStates);
  _waveFormControl = std::move(parts.waveFormControl);
  _guiWindowActiveState = std::move(parts.guiWindowActiveState);
  _guiPid = std::move(parts.guiPid);
  _quit = std::move(parts.quit);
  _guiQuit = std::move(parts.guiQuit);
  _standaloneProperty = std::move(parts.standalone);
  _mixerMode = std::move(parts.mixerMode);
  _saveState = std::move(parts.saveState);
  _usageRead = std::move(parts.usageRead);
  _usageSend = std::move(parts.usageSend);
  _sequencer = std::move(parts.sequencer);
  _controllerDeviceHandler = std::move(parts.controllerDeviceHandler);
  _audioDevice = std::move(parts.audioDevice);
}

double VelkEngine::hostSampleRate() const {
  const int rate = _audioInfoSampleRate.load(std::memory_order_relaxed);
  // Before any valid audio info the stored rate is 0, so the answer is the 44100 that _sampleRate
  // starts with.
  return rate > 0 ? static_cast<double>(rate) : sampleRate();
}

// ---- The idle step --------------------------------------------------------------------------------

void VelkEngine::idle() {
  if (!_open)
    return;
  if (!isInitialised() && !_starting && _panelConnected) {
    // Set before startUp because its nested device ticks come back into idle; without the flag
    // each of them would begin another start-up.
    _starting = true;
    startUp();
    _starting = false;
  }

  _pipeWriter->setEngineThread();
  _stateMap->registerOwnerThread();
  _pipeWriter->flushQueue();
  _stateMap->processQueues();
  _stateMap->flushDeferredNotifications();
  if (_juce)
    _juce->dispatchPendingMessages();
  // Nested start-up ticks and ticks before the panel connects end here, since the facade used next
  // is still null. When the start-up has just succeeded, the same step carries on with the full
  // work.
  if (!isInitialised())
    return;

  _wrapper->idle();
  if (AudioDeviceControl* control = _audioDeviceControl.get())
    control->updateCpuUsage();
  _updatePipeUsage();
  _timer->tick();
  _countDownQuit();
}

void VelkEngine::_updatePipeUsage() {
  Velk::ReWireMessageHandler* pipe0 = _messageHandlerManager->handler(0);
  Velk::ReWireMessageHandler* pipe1 = _messageHandlerManager->handler(1);
  if (!pipe0 || !pipe1)
    return;
  qint64 received[2];
  qint64 sent[2];
  int receiveRate[2];
  int sendRate[2];
  // Both pipes are asked before either answer is tested, so a false from pipe 0 does not skip the
  // call on pipe 1.
  const bool first = pipe0->takeTrafficStatistics(&received[0], &sent[0], &receiveRate[0], &sendRate[0]);
  const bool second = pipe1->takeTrafficStatistics(&received[1], &sent[1], &receiveRate[1], &sendRate[1]);
  if (!first || !second || isQuitting())
    return;
  if (_usageRead)
    if (ilx::RefPtr<DoubleTranslator> usage = _usageRead->translatorAs<DoubleTranslator>())
      usage->setValue(((receiveRate[0] + receiveRate[1]) / 2) / 1024.0);
  if (_usageSend)
    if (ilx::RefPtr<DoubleTranslator> usage = _usageSend->translatorAs<DoubleTranslator>())
      usage->setValue(((sendRate[0] + sendRate[1]) / 2) / 1024.0);
}

// ---- Helpers --------------------------------------------------------------------------------------

void VelkEngine::_setTwoState(Property* property, bool on) {
  if (!property)
    return;
  // A property whose translator is of another kind is left as it is.
  if (ilx::RefPtr<TwoStateTranslator> translator = property->translatorAs<TwoStateTranslator>())
    translator->setState(on);
}

bool VelkEngine::_twoStateOf(Property* property) {
  if (!property)
    return false;
  ilx::RefPtr<TwoStateTranslator> translator = property->translatorAs<TwoStateTranslator>();
  // A missing property or translator reads as off, so callers need no test of their own.
  return translator && translator->state();
}

QStringList VelkEngine::_ourPrograms() const {
  // This link leads to the executable of the process that resolves it; terminateOwnProcess
  // compares canonical paths, so it stands for this very program.
  QStringList programs{QStringLiteral("/proc/self/exe")};
  if (!_applicationPath.isEmpty())
    programs << _applicationPath + QStringLiteral("/Velk");
  return programs;
}
