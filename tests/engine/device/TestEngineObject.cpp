/*
 * Lets a test script an engine object from its own thread and watch the result. The test sets
 * answers and queues send orders in the probe; the engine object reads them when it is called and
 * leaves counts and copies there. Plain values are atomics, while structures and lists share one
 * mutex, and their getters return copies, so a test can compare them without holding the lock.
 */
#include "TestEngineObject.h"

#include <unistd.h>

#include "tests/fakes/FramePattern.h"

namespace DeviceTest {

// ---- EngineProbe ----------------------------------------------------------------------------------

EngineProbe& probe() {
  static EngineProbe instance;
  return instance;
}

// Belongs before open(), while no engine object runs: the atomics are stored one by one outside
// the lock, so a running object could mix old and new values.
void EngineProbe::reset() {
  closeAnswer = true;
  quitAnswer = true;
  hangTimeoutMs = 40000;
  for (std::atomic<int>* count : {&created, &destroyed, &opens, &panelConnected, &hangStarted, &hangEnded, &collectAll,
                                  &idles, &driveAudio, &driveAudioDirect, &framesSent})
    count->store(0);
  device = nullptr;
  engineThread = 0;
  hangThread = 0;
  std::lock_guard<std::mutex> guard(_lock);
  _openInfo = RWOpenInfo{};
  _audioInfos.clear();
  _frames = 0;
  _tempo = 0.0;
  _debugOutput = nullptr;
  for (QList<QByteArray>& pipe : _messages)
    pipe.clear();
  _orders.clear();
}

// The copy is stored before the count rises, so a test that sees opens at 1 also reads the
// matching info.
void EngineProbe::recordOpen(const RWOpenInfo& info) {
  std::lock_guard<std::mutex> guard(_lock);
  _openInfo = info;
  ++opens;
}

RWOpenInfo EngineProbe::lastOpenInfo() const {
  std::lock_guard<std::mutex> guard(_lock);
  return _openInfo;
}

void EngineProbe::recordAudioInfo(const RWAudioInfo& info) {
  std::lock_guard<std::mutex> guard(_lock);
  _audioInfos.push_back(info);
}

std::vector<RWAudioInfo> EngineProbe::audioInfos() const {
  std::lock_guard<std::mutex> guard(_lock);
  return _audioInfos;
}

void EngineProbe::recordDriveDirect(int frames, double tempo) {
  std::lock_guard<std::mutex> guard(_lock);
  _frames = frames;
  _tempo = tempo;
  ++driveAudioDirect;
}

int EngineProbe::lastFrames() const {
  std::lock_guard<std::mutex> guard(_lock);
  return _frames;
}

double EngineProbe::lastTempo() const {
  std::lock_guard<std::mutex> guard(_lock);
  return _tempo;
}

void EngineProbe::recordDebugOutput(QtMessageHandler handler) {
  std::lock_guard<std::mutex> guard(_lock);
  _debugOutput = handler;
}

QtMessageHandler EngineProbe::debugOutput() const {
  std::lock_guard<std::mutex> guard(_lock);
  return _debugOutput;
}

// Appends, so frames that arrive over several ticks add up in order. The pipe indexes the array
// unchecked and must lie in 0 to kPipeCount - 1.
void EngineProbe::addMessages(int pipe, const QList<QByteArray>& messages) {
  std::lock_guard<std::mutex> guard(_lock);
  _messages[pipe] += messages;
}

QList<QByteArray> EngineProbe::messages(int pipe) const {
  std::lock_guard<std::mutex> guard(_lock);
  return _messages[pipe];
}

void EngineProbe::orderSend(const SendOrder& order) {
  std::lock_guard<std::mutex> guard(_lock);
  _orders.push_back(order);
}

// Hands out the oldest order first; with none queued, it returns false and leaves the argument
// untouched. The lock is free again before the frames are sent, so the test can still use the
// probe while a send waits.
bool EngineProbe::takeSendOrder(SendOrder& order) {
  std::lock_guard<std::mutex> guard(_lock);
  if (_orders.empty())
    return false;
  order = _orders.front();
  _orders.erase(_orders.begin());
  return true;
}

// ---- TestEngineObject -----------------------------------------------------------------------------

CReWireEngineInterface* TestEngineObject::create(CReWireEngine* device) {
  return new TestEngineObject(device);
}

TestEngineObject::TestEngineObject(CReWireEngine* device) : _device(device) {
  _manager = new Velk::ReWireMessageHandlerManager(Velk::ReWireMessageHandler::EngineSide, this);
  _device->setMessageHandlerManager(_manager);
  // Read only here: a test that wants a short time-out, such as 200 ms, must set it before this
  // object is created.
  _manager->setHangTimeoutMs(probe().hangTimeoutMs);
  for (int pipe = 0; pipe < CReWireEngine::kPipeCount; ++pipe)
    _manager->createHandler(pipe)->setProtocolType(Velk::ReWireMessageHandler::RegularProtocol);
  _manager->handler(3)->setLockedSending(true);
  probe().device = device;
  probe().engineThread = gettid();
  // Raised last, so a thread that sees the new count also finds device and engineThread set.
  ++probe().created;
}

// Removes the handlers but does not delete the manager, which the device owns.
TestEngineObject::~TestEngineObject() {
  for (int pipe = 0; pipe < CReWireEngine::kPipeCount; ++pipe)
    _manager->removeHandler(pipe);
  ++probe().destroyed;
}

int TestEngineObject::open(const RWOpenInfo& info) {
  probe().recordOpen(info);
  return 1;
}

bool TestEngineObject::isCloseOK() {
  return probe().closeAnswer;
}

void TestEngineObject::driveAudio(const RWDriveInput*, RWDriveOutput*) {
  ++probe().driveAudio;
}

void TestEngineObject::idle() {
  // A nested call during a waiting send returns here; otherwise it could take the next order and
  // mix its frames into the unfinished batch.
  if (_idling)
    return;
  _idling = true;
  ++probe().idles;
  EngineProbe::SendOrder order;
  while (probe().takeSendOrder(order)) {
    for (int sequence = 0; sequence < order.count; ++sequence) {
      const QByteArray frame = framePattern(sequence, order.size);
      _device->sendPipeData(order.pipe, frame.constData(), frame.size());
      // Counts finished calls, including those whose frame was dropped. With 40 frames ordered and
      // nobody reading, it stays below 40 until the wait ends.
      ++probe().framesSent;
    }
  }
  _idling = false;
}

void TestEngineObject::setAudioInfo(const RWAudioInfo& info) {
  probe().recordAudioInfo(info);
}

bool TestEngineObject::quitPanelApp() {
  return probe().quitAnswer;
}

void TestEngineObject::setDebugOutput(QtMessageHandler handler) {
  probe().recordDebugOutput(handler);
}

void TestEngineObject::processData(int pipe) {
  if (Velk::ReWireMessageHandler* handler = _manager->handler(pipe))
    probe().addMessages(pipe, handler->messageHandler().takeMessages(-1));
}

void TestEngineObject::panelConnected() {
  ++probe().panelConnected;
}

void TestEngineObject::driveAudioDirect(float*, float*, float**, float**, float*, float*, float*, float*, float**,
                                        float**, float**, float**, float*, float*, int frames, int*, double* tempo,
                                        double*, double*, double*, unsigned char*, bool, const RWEvent*, int, bool) {
  // A null tempo is recorded as 0.0, the same as after a reset; only the call count tells the two
  // apart.
  probe().recordDriveDirect(frames, tempo ? *tempo : 0.0);
}

bool TestEngineObject::isPeerAlive() {
  return _device->isLinkAlive();
}

bool TestEngineObject::checkPeerAlive() {
  return _device->refreshLinkAlive();
}

// Tests take a rise of this count as the sign that a sender is waiting for room.
void TestEngineObject::collectAll() {
  ++probe().collectAll;
}

void TestEngineObject::hangStarted() {
  // Stored before the count, so a test woken by hangStarted reads the thread of that report.
  probe().hangThread = gettid();
  ++probe().hangStarted;
}

void TestEngineObject::hangEnded() {
  ++probe().hangEnded;
}

}  // namespace DeviceTest
