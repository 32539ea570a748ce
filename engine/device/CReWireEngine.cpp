/*
 * Connects a ReWire host to the panel and to the engine object. openDevice registers the device,
 * creates the pipe port and makes the engine thread, whose tick, idle, then answers requests,
 * watches the port, creates the engine object once the panel connects and reads the pipes. Audio
 * and settings calls reach the engine object through EngineUse, whose count lets _dropEngine wait
 * for them. Host calls that need the engine thread go through _request and block until
 * _serveRequests has answered. _linkAlive carries the tick's view of the connection to the audio
 * and sending paths.
 */
#include "engine/device/CReWireEngine.h"

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "common/transport/ReWireMessageHandler.h"
#include "engine/api/AudioDeviceManagerInterface.h"
#include "engine/api/VelkEngineApi.h"
#include "engine/device/PanelProcess.h"
#include "engine/device/ReWireEngineThread.h"
#include "engine/device/VelkEngineCreator.h"
#include "platform/rewire/ReWire.h"

namespace {

// The answer of a port that cannot be created.
constexpr int kPortCreationFailed = 3;
constexpr int kOutputChannels = 10;
constexpr int kEventChannels = 16;
constexpr uint32_t kSecondChannelSetBit = 1u << 5;
constexpr int32_t kDeviceValue = 512;

// The private application object's command line: it must outlive the object.
int s_applicationArgc = 1;
char s_applicationName[] = "Example";
char* s_applicationArgv[] = {s_applicationName, nullptr};

// Whether a host's record is large enough for every field the device writes or reads.
template <class Record>
bool isWholeRecord(const Record* record) {
  // A larger record passes and a shorter one is refused. The cast keeps the comparison signed:
  // against an unsigned sizeof, a structSize of -1 would count as huge and pass.
  return record != nullptr && record->structSize >= static_cast<int32_t>(sizeof(Record));
}

}  // namespace

// ---- Construction -------------------------------------------------------------------------------

CReWireEngine::CReWireEngine() {
  static const int engineInterfaceType = qRegisterMetaType<CReWireEngineInterface*>("CReWireEngineInterface*");
  Q_UNUSED(engineInterfaceType);
  _creator = new VelkEngineCreator(this);
  // A foreign mixer may have no Qt application; the engine's threads, timers and settings need one.
  if (!QCoreApplication::instance()) {
    _ownApplication = new QCoreApplication(s_applicationArgc, s_applicationArgv);
    QCoreApplication::setOrganizationName("Corvane");
    QCoreApplication::setApplicationName("Velk");
    _hostHasApplication = false;
  }
}

CReWireEngine::~CReWireEngine() {
  // The thread ends the engine object, the transport and the panel on its own way out.
  delete _engineThread.exchange(nullptr);
  // Only now, as the tick calls the creator. The steps below find nothing when the thread has
  // cleaned up after itself and do the work when it never ran.
  delete _creator;
  _dropEngine();
  delete _manager.exchange(nullptr);
  _endPanelProcess();
  if (_ownApplication) {
    QCoreApplication::quit();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1000);
    delete _ownApplication;
    _ownApplication = nullptr;
  }
}

// ---- Information that needs no device ----------------------------------------------------------

void CReWireEngine::writeNameAndVersion(int32_t* version, char* name) {
  if (version)
    *version = kVelkDeviceVersion;
  if (name)
    std::snprintf(name, kRWNameSize, "%s", kVelkDeviceName);
}

void CReWireEngine::writeDeviceInfo(RWDeviceInfo* info) {
  if (!isWholeRecord(info)) {
    qWarning("ReWire Device: device info record of %d bytes is too small; left alone", info ? info->structSize : 0);
    return;
  }
  writeNameAndVersion(&info->version, info->name);
  info->channelCount = kOutputChannels;
  // Two channels make a pair: channel 3 gives 3 / 2 + 1 = 2 and is odd, so its name is "Out 2 -
  // R".
  for (int channel = 0; channel < kOutputChannels; ++channel)
    std::snprintf(info->channelNames[channel], kRWNameSize, "Out %d - %s", channel / 2 + 1, channel % 2 ? "R" : "L");
  info->channelSet[0] |= (1u << kOutputChannels) - 1;
  info->secondChannelSet[0] |= kSecondChannelSetBit;
  info->deviceValue = kDeviceValue;
  info->version = kVelkDeviceVersion;
}

void CReWireEngine::getDeviceNameAndVersion(int32_t* version, char* name) {
  writeNameAndVersion(version, name);
}

void CReWireEngine::getDeviceInfo(RWDeviceInfo* info) {
  writeDeviceInfo(info);
}

// ---- Open and close -----------------------------------------------------------------------------

int CReWireEngine::openDevice(const RWOpenInfo* info) {
  // A null info is accepted and leaves the stored open info as it was. The nested audio record has
  // its own structSize, so both are checked before anything is kept.
  if (info) {
    if (!isWholeRecord(info) || !isWholeRecord(&info->audioInfo)) {
      qWarning("ReWire Device: open info of %d bytes refused", info->structSize);
      return kRWInvalidArgument;
    }
    std::lock_guard<std::mutex> guard(_openInfoLock);
    _openInfo = *info;
  }
  _panelConnectionReported.store(false);

  const int32_t opened = RWDOpenImp();
  if (opened != kRWOK) {
    qWarning("Couldn't open ReWire, error: %d", opened);
    return opened;
  }
  const int port = prepareComPort();
  if (port != kRWOK) {
    qWarning("Couldn't create communication ports, error: %d", port);
    // Undoes RWDOpenImp, so that a failed opening needs no closeDevice. The caller gets the port's
    // error even if this close fails too.
    if (RWDCloseImp() != kRWOK)
      qWarning("Unable to close ReWire properly");
    return port;
  }
  // idle creates an engine object only while _engine is null, so one left from before must not
  // stay.
  _dropEngine();
  {
    std::lock_guard<std::mutex> guard(_requestLock);
    // _engineThreadFinished sets this flag, and while it stands _request serves callers on their
    // own thread. It is cleared before the new thread exists.
    _requestsClosed = false;
  }
  _engineThread.store(new ReWireEngineThread(this));
  return kRWOK;
}

void CReWireEngine::closeDevice() {
  // The thread goes before the port because its tick reads and may rebuild the port. The pointer
  // is cleared first, so a request arriving during the delete is served in place.
  delete _engineThread.exchange(nullptr);
  destroyComPorts();
  if (RWDCloseImp() == kRWOK) {
    _closed.store(true);
    return;
  }
  // Cannot happen while opens and closes pair up; the host's process is left running.
  qCritical("%s", qUtf8Printable(
                      QCoreApplication::translate("FatalWarning", "ReWire Device: RWDCLOSE(): Couldn't close ReWire")));
}

// ---- Communication port -------------------------------------------------------------------------

int CReWireEngine::prepareComPort() {
  qDebug("CReWireEngine::prepareComPort()");
  qDebug("Creating %d pipes", kPipeCount);
  RWPipeInfo pipes[kPipeCount];
  for (int pipe = 0; pipe < kPipeCount; ++pipe) {
    qDebug("Creating pipe %d with buffersize: %d", pipe, kPipeSizes[pipe]);
    pipes[pipe] = RWPipeInfo{static_cast<int32_t>(sizeof(RWPipeInfo)), static_cast<uint32_t>(kPipeSizes[pipe]),
                             static_cast<uint32_t>(kPipeSizes[pipe])};
  }
  int32_t handle = 0;
  const int32_t created = RWDComCreateImp(kVelkDeviceName, kPipeCount, pipes, &handle);
  if (created != kRWOK) {
    qDebug("There was an error creating pipe (error code: %d)", created);
    return kPortCreationFailed;
  }
  _comHandle.store(handle);
  // The manager can outlive a port: once a stale one is rebuilt, its handlers must send through
  // the new handle.
  if (Velk::ReWireMessageHandlerManager* manager = _messageHandlerManager())
    manager->setConnectionHandle(handle);
  return kRWOK;
}

int CReWireEngine::destroyComPorts() {
  // The exchange lets a single caller destroy the port; a second call finds 0 and does nothing. A
  // failed destroy is only logged, and the result is kRWOK either way.
  const int32_t handle = _comHandle.exchange(0);
  if (handle != 0) {
    const int32_t destroyed = RWDComDestroyImp(handle);
    if (destroyed != kRWOK)
      qWarning("Couldn't destroy communication ports. ReWire Error: %d", destroyed);
  }
  return kRWOK;
}

void CReWireEngine::sendPipeData(int pipe, const char* data, int size) {
  if (!_linkAlive.load(std::memory_order_acquire))
    return;
  Velk::ReWireMessageHandlerManager* manager = _messageHandlerManager();
  if (!manager)
    return;
  // A frame that no pipe can carry is refused before the handler could wait for room that never
  // comes (and before pipe 3's send lock); the tick reports it, as the audio thread must not log.
  if (pipe < 0 || pipe >= kPipeCount || size < 0 || (size > 0 && !data) ||
      RWDComDoesMessageFitImp(_comHandle.load(std::memory_order_acquire), static_cast<uint16_t>(pipe), size) ==
          kRWMessageTooLarge) {
    _droppedFrames.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  if (Velk::ReWireMessageHandler* handler = manager->handler(pipe))
    handler->sendMessage(data, size);
}

// Takes ownership of manager, which may be null. The manager gets the handle before the exchange
// publishes it to senders. Passing the current manager again keeps it alive.
void CReWireEngine::setMessageHandlerManager(Velk::ReWireMessageHandlerManager* manager) {
  if (manager)
    manager->setConnectionHandle(_comHandle.load());
  Velk::ReWireMessageHandlerManager* previous = _manager.exchange(manager, std::memory_order_acq_rel);
  // The previous engine object is gone with its senders, so nobody sends through the old one.
  if (previous != manager)
    delete previous;
}

Velk::ReWireMessageHandlerManager* CReWireEngine::_messageHandlerManager() const {
  return _manager.load(std::memory_order_acquire);
}

bool CReWireEngine::isLinkAlive() const {
  return _linkAlive.load(std::memory_order_acquire);
}

// Lets a waiting sender notice a lost connection without waiting for the tick. It can only turn
// _linkAlive off; idle and _createEngine turn it on.
bool CReWireEngine::refreshLinkAlive() {
  const int32_t handle = _comHandle.load(std::memory_order_acquire);
  if (!_linkAlive.load(std::memory_order_acquire) || handle == 0)
    return false;
  const int32_t state = RWDComCheckConnectionImp(handle);
  if (state == kRWConnected)
    return true;
  // The port says stale only once: the tick must still hear it to rebuild the port.
  if (state == kRWPortStale)
    _staleReportedPort.store(handle, std::memory_order_release);
  _linkAlive.store(false, std::memory_order_release);
  return false;
}

bool CReWireEngine::terminatePanelProcess(int graceMs) {
  if (!_panelProcess || _panelProcess->state() == QProcess::NotRunning)
    return false;
  _panelProcess->terminate();
  if (!_panelProcess->waitForFinished(graceMs)) {
    _panelProcess->kill();
    _panelProcess->waitForFinished(-1);
  }
  return true;
}

// ---- Audio --------------------------------------------------------------------------------------

CReWireEngine::EngineUse::EngineUse(CReWireEngine& device) : _device(device) {
  // Counted before the load: see _dropEngine for why both are sequentially consistent.
  _device._engineUsers.fetch_add(1, std::memory_order_seq_cst);
  _engine = _device._publishedEngine.load(std::memory_order_seq_cst);
}

// The release pairs with the load in _dropEngine: whatever this caller did with the engine object
// is finished before the object goes.
CReWireEngine::EngineUse::~EngineUse() {
  _device._engineUsers.fetch_sub(1, std::memory_order_release);
}

void CReWireEngine::driveAudio(const RWDriveInput* input, RWDriveOutput* output) {
  if (_linkAlive.load(std::memory_order_acquire)) {
    EngineUse engine(*this);
    if (engine)
      engine->driveAudio(input, output);
    return;
  }
  // The panel that had connected is gone: ask the host for attention, once.
  if (!_panelConnectionReported.load(std::memory_order_acquire) || _eventRequestQueued.load(std::memory_order_acquire))
    return;
  // eventCount is also the index of the next free entry: with room for 8, counts 0 to 7 pass and 8
  // is full. Without room nothing is marked as queued, so the next block tries again.
  if (!output || !output->events || output->eventCount < 0 || output->eventCount >= output->maxEventCount)
    return;
  RWEvent& event = output->events[output->eventCount];
  std::memset(&event, 0, sizeof event);
  event.type = kRWEventRequest;
  ++output->eventCount;
  _eventRequestQueued.store(true, std::memory_order_release);
}

void CReWireEngine::driveAudioDirect(float* outputLeft1, float* outputRight1, float** deckOutputsLeft,
                                     float** deckOutputsRight, float* outputLeft2, float* outputRight2,
                                     float* outputLeft3, float* outputRight3, float** deckInputsLeft1,
                                     float** deckInputsRight1, float** deckInputsLeft2, float** deckInputsRight2,
                                     float* inputLeft, float* inputRight, int frames, int* sequencerState,
                                     double* tempo, double* barPhase, double* sequencerValue1, double* sequencerValue2,
                                     unsigned char* sequencerFlag, bool hostPlaying, const RWEvent* hostEvents,
                                     int hostEventCount, bool hostStopped) {
  EngineUse engine(*this);
  if (engine)
    engine->driveAudioDirect(outputLeft1, outputRight1, deckOutputsLeft, deckOutputsRight, outputLeft2, outputRight2,
                             outputLeft3, outputRight3, deckInputsLeft1, deckInputsRight1, deckInputsLeft2,
                             deckInputsRight2, inputLeft, inputRight, frames, sequencerState, tempo, barPhase,
                             sequencerValue1, sequencerValue2, sequencerFlag, hostPlaying, hostEvents, hostEventCount,
                             hostStopped);
}

void CReWireEngine::setAudioInfo(const RWAudioInfo* info) {
  if (!isWholeRecord(info)) {
    qWarning("ReWire Device: audio info of %d bytes refused", info ? info->structSize : 0);
    return;
  }
  // Copied so that the engine object is called without _openInfoLock held. The stored values also
  // serve an engine object that is created later.
  RWAudioInfo copy;
  {
    std::lock_guard<std::mutex> guard(_openInfoLock);
    _openInfo.audioInfo = RWAudioInfo{info->structSize, info->sampleRate, info->maxBlockFrames};
    copy = _openInfo.audioInfo;
  }
  EngineUse engine(*this);
  if (engine)
    engine->setAudioInfo(copy);
}

// ---- Host's manager and debug output ------------------------------------------------------------

void CReWireEngine::setAudioDeviceManager(AudioDeviceManagerInterface* manager) {
  _hostAudioDeviceManager.store(manager, std::memory_order_release);
}

AudioDeviceManagerInterface* CReWireEngine::audioDeviceManager() {
  return _hostAudioDeviceManager.load(std::memory_order_acquire);
}

void CReWireEngine::releaseAudioDeviceManager() {
  // Taken in one step, so the panel's end and the engine's quit never both stop the host's device.
  if (AudioDeviceManagerInterface* manager = _hostAudioDeviceManager.exchange(nullptr, std::memory_order_acq_rel))
    manager->stopAndCloseDevice();
}

void CReWireEngine::setDebugOutput(QtMessageHandler handler) {
  if (handler)
    _hostDebugOutput.store(handler, std::memory_order_release);
  EngineUse engine(*this);
  if (engine)
    engine->setDebugOutput(handler);
}

QtMessageHandler CReWireEngine::hostDebugOutput() const {
  return _hostDebugOutput.load(std::memory_order_acquire);
}

// ---- Events -------------------------------------------------------------------------------------

void CReWireEngine::getEventInfo(RWEventInfo* info) {
  if (!isWholeRecord(info))
    return;
  // _closed is set by closeDevice and by an accepted panel quit, and cleared when the panel
  // reconnects.
  if (_closed.load(std::memory_order_acquire))
    std::memset(info->busSet, 0, sizeof info->busSet);
  else
    info->busSet[0] |= 1u;
}

void CReWireEngine::getEventBusInfo(uint16_t bus, RWEventBusInfo* info) {
  if (bus != 0 || !isWholeRecord(info))
    return;
  info->channelSet |= (1u << kEventChannels) - 1;
  info->flags = 0;
}

void CReWireEngine::getEventChannelInfo(const RWEventTarget* target, RWEventChannelInfo* info) {
  if (!target || target->bus != 0 || target->channel >= kEventChannels || !isWholeRecord(info))
    return;
  std::snprintf(info->name, sizeof info->name, "Velk Channel %d", target->channel + 1);
}

void CReWireEngine::getEventControllerInfo(const RWEventTarget*, uint16_t, RWEventControllerInfo*) {}

void CReWireEngine::getEventNoteInfo(const RWEventTarget*, uint16_t, RWEventNoteInfo*) {}

// ---- Cross-thread requests ----------------------------------------------------------------------

bool CReWireEngine::isCloseOK() {
  return _request(CloseCheckRequest) != 0;
}

int CReWireEngine::launchPanelApp() {
  return launchPanelAppRequest(false);
}

int CReWireEngine::launchPanelAppRequest(bool withoutSplashScreen) {
  return _request(LaunchRequest, withoutSplashScreen);
}

bool CReWireEngine::isPanelAppLaunched() {
  return _request(PanelStateRequest) != 0;
}

int CReWireEngine::quitPanelApp() {
  return _request(PanelQuitRequest);
}

// Lets _request recognise a call from the engine thread itself, which would otherwise wait for the
// very tick it is holding up.
bool CReWireEngine::_onEngineThread() const {
  return QThread::currentThread() == static_cast<QThread*>(_engineThread.load(std::memory_order_acquire));
}

// Hands a request to the engine thread and waits for the answer. Each call takes a ticket: if two
// callers get 4 and 5 before the same tick, the request is served once, served becomes 5 and both
// return the shared result.
int CReWireEngine::_request(Request request, bool argument) {
  std::unique_lock<std::mutex> guard(_requestLock);
  RequestSlot& slot = _requests[request];
  ++slot.pending;
  const quint64 ticket = ++slot.asked;
  // One value serves all launch callers: if two ask before the same tick, the later argument
  // decides their shared launch.
  if (request == LaunchRequest)
    _launchWithoutSplashScreen = argument;
  // No tick will come when the thread is not running (or has ended): served here instead.
  if (_requestsClosed || !_engineThread.load(std::memory_order_acquire) || _onEngineThread()) {
    if (_serveRequests())
      _requestServed.notify_all();
  } else {
    _requestServed.wait(guard, [&] { return slot.served >= ticket; });
  }
  // The lock is held again here. If another request of this kind was served before this caller
  // woke, it returns that newer result.
  const int result = slot.result;
  --slot.pending;
  return result;
}

// Must be called with _requestLock held, and holds it while serving. Nothing reached from here may
// call _request, as the mutex is not recursive and the thread would block on itself.
bool CReWireEngine::_serveRequests() {
  bool servedAny = false;
  for (int request = 0; request < RequestCount; ++request) {
    RequestSlot& slot = _requests[request];
    // Answered requests whose callers have not woken yet stay answered: a launch is not repeated.
    if (slot.pending <= 0 || slot.served == slot.asked)
      continue;
    const quint64 answering = slot.asked;
    switch (request) {
      case CloseCheckRequest:
        slot.result = _serveCloseCheck();
        break;
      case LaunchRequest:
        slot.result = PanelProcess::launch(this, _launchWithoutSplashScreen, _panelProcess);
        break;
      case PanelStateRequest:
        slot.result = _linkCheck();
        break;
      case PanelQuitRequest:
        slot.result = _serveQuit();
        break;
    }
    slot.served = answering;
    servedAny = true;
  }
  return servedAny;
}

// Decides whether the host may close, and may change state while saying no. With a Qt host, a
// connected port and no objection from the engine object, the first call destroys the port and
// answers false; the next finds handle 0 and answers true.
bool CReWireEngine::_serveCloseCheck() {
  if (_engine) {
    if (!_engine->isCloseOK())
      return false;
    _dropEngine();
  }
  releaseAudioDeviceManager();
  const int32_t handle = _comHandle.load();
  if (_hostHasApplication) {
    if (handle != 0 && _portState(handle) == kRWConnected) {
      destroyComPorts();
      return false;
    }
    return true;
  }
  if (handle != 0) {
    if (_linkCheck())
      return false;
    // Loaded again because _linkCheck may have rebuilt a stale port under a new handle.
    const int32_t state = _portState(_comHandle.load());
    if (state == kRWConnected)
      return false;
    if (state == kRWNotConnected)
      destroyComPorts();
  }
  return true;
}

int CReWireEngine::_serveQuit() {
  if (!_engine || _engine->quitPanelApp()) {
    _linkAlive.store(false, std::memory_order_release);
    _closed.store(true, std::memory_order_release);
    return kRWOK;
  }
  return kRWPanelQuitRefused;
}

// ---- The tick -----------------------------------------------------------------------------------

void CReWireEngine::idle() {
  {
    // Requests come first, so that callers blocked in _request do not also wait for the pipes and
    // the engine object's step.
    std::lock_guard<std::mutex> guard(_requestLock);
    if (_serveRequests())
      _requestServed.notify_all();
  }

  const int32_t handle = _comHandle.load();
  if (!_engine && handle != 0) {
    const int32_t state = _portState(handle);
    if (state == kRWConnected)
      _createEngine();
    else if (state == kRWPortStale)  // reported only once: must not be lost here
      _handleStalePort();
  }

  if (_ownApplication)
    QCoreApplication::processEvents();

  // _linkCheck stands last because it has effects of its own: it may report the connection or
  // rebuild the port.
  if (_hostAudioDeviceManager.load(std::memory_order_acquire) && !_linkAlive.load() && _linkCheck()) {
    qWarning("ReWire Device: Panel got reconnected");
    // The flag is left set when the link drops. Clearing it makes the _linkCheck below call
    // panelConnected for the new connection.
    _panelConnectionReported.store(false);
    _closed.store(false);
    _eventRequestQueued.store(false);
    _linkAlive.store(true);
  }

  const bool alive = _linkCheck();
  _linkAlive.store(alive, std::memory_order_release);
  if (alive && _comHandle.load() != 0)
    _readPipes();

  if (_engine)
    _engine->idle();
  _reportDroppedFrames();
}

bool CReWireEngine::_linkCheck() {
  // Besides answering, this tells the engine object of a new connection and rebuilds a stale port.
  // Connected without an engine object, it returns true but leaves the report pending until one
  // exists.
  const int32_t handle = _comHandle.load();
  if (handle == 0)
    return false;
  switch (_portState(handle)) {
    case kRWConnected:
      if (!_panelConnectionReported.load() && _engine) {
        _engine->panelConnected();
        _panelConnectionReported.store(true);
      }
      return true;
    case kRWPortStale:
      _handleStalePort();
      return false;
    default:
      return false;
  }
}

int32_t CReWireEngine::_portState(int32_t handle) {
  // A stale report that a waiting sender took is this port's, whatever the port says now.
  int32_t expected = handle;
  // Matching the handle keeps reports apart: one stored for port 7 is not taken for a rebuilt port
  // 8. A match is cleared in the same step, so a report leads to one rebuild.
  if (_staleReportedPort.compare_exchange_strong(expected, 0, std::memory_order_acq_rel))
    return kRWPortStale;
  return RWDComCheckConnectionImp(handle);
}

void CReWireEngine::_handleStalePort() {
  qWarning("ReWire Device: kReWireError_PortStale");
  // Destroyed first, since prepareComPort overwrites _comHandle and the old port could no longer
  // be reached. If the new port fails, the handle stays 0 and the tick stops asking for a
  // connection.
  destroyComPorts();
  prepareComPort();
  if (_panelProcess)
    _panelProcess->kill();
}

void CReWireEngine::_createEngine() {
  // sendPipeData drops frames while this is false, so it is set before the engine object is built
  // and opened.
  _linkAlive.store(true, std::memory_order_release);
  CReWireEngineInterface* created = _creator->createEngine();
  if (!created)
    return;
  _engine = created;
  RWOpenInfo info;
  {
    std::lock_guard<std::mutex> guard(_openInfoLock);
    info = _openInfo;
  }
  _engine->open(info);
  // Published only after open has returned, so audio and settings calls do not meet an engine
  // object that is still opening.
  _publishedEngine.store(created, std::memory_order_seq_cst);
}

void CReWireEngine::_dropEngine() {
  if (!_engine)
    return;
  // Unpublish, then wait for the callers that still use it (at most one audio block each). A caller
  // counts itself before it loads the pointer and this thread stores before it reads the count,
  // all sequentially consistent: either the caller sees null or this thread sees the caller.
  _publishedEngine.store(nullptr, std::memory_order_seq_cst);
  // Must not be reached from inside an EngineUse: the caller's own count would keep this loop from
  // ending.
  while (_engineUsers.load(std::memory_order_seq_cst) != 0)
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  _engine.reset();
}

void CReWireEngine::_readPipes() {
  Velk::ReWireMessageHandlerManager* manager = _messageHandlerManager();
  if (!manager)
    return;
  for (int pipe = 0; pipe < kPipeCount; ++pipe) {
    Velk::ReWireMessageHandler* handler = manager->handler(pipe);
    if (!handler)
      continue;
    handler->collectData();
    handler->messageHandler().parseIncoming();
    // Without an engine object the pipe's data is still collected and parsed.
    if (_engine)
      _engine->processData(pipe);
  }
}

void CReWireEngine::_reportDroppedFrames() {
  // Taking and zeroing the count in one step loses no frame that a sender adds meanwhile; it shows
  // up at the next tick.
  const int dropped = _droppedFrames.exchange(0, std::memory_order_relaxed);
  if (dropped > 0)
    qWarning("ReWire Device: dropped %d frame(s) that no pipe can carry", dropped);
}

// ---- End of the engine thread -------------------------------------------------------------------

void CReWireEngine::_endPanelProcess() {
  if (!_panelProcess)
    return;
  _panelProcess->end(PanelProcess::kEndTimeoutMs);
  delete _panelProcess;
  _panelProcess = nullptr;
}

void CReWireEngine::_engineThreadFinished() {
  {
    // Callers already waiting get their answer; later ones are served in place.
    std::lock_guard<std::mutex> guard(_requestLock);
    if (_serveRequests())
      _requestServed.notify_all();
    // Set under the same lock as the last answers: a caller either was answered above or finds the
    // flag set, and none is left waiting for a tick.
    _requestsClosed = true;
  }
  // What was made on this thread ends on it: the engine object and its Qt objects, the transport
  // it registered, the panel process.
  _dropEngine();
  // After _dropEngine, which waits out callers that may still be sending through the manager's
  // handlers.
  delete _manager.exchange(nullptr);
  _endPanelProcess();
}
