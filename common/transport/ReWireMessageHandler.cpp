/*
 * Moves framed messages through numbered ReWire pipes for either the engine side or its peer,
 * picking the matching ReWire call by side. A send passes the disabled and peer checks, may take
 * the send lock, polls until the pipe has room and then writes; a read drains the pipe into the
 * message handler's buffer. When a wait lasts too long, the handler reports it as an event to its
 * manager, which keeps the list of hung handlers and tells the delegate when the first hang starts
 * and the last one ends. Aborting a hung wait disables its handler.
 */
#include "common/transport/ReWireMessageHandler.h"

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "common/state/messaging/FrameBuffer.h"
#include "platform/rewire/ReWire.h"
#include "platform/threads/TimedLock.h"

namespace Velk {

namespace {
const char* const kCollectSignature = "void __thiscall Velk::ReWireMessageHandler::collectData(void)";
const char* const kSendSignature = "bool __thiscall Velk::ReWireMessageHandler::_sendData(const char *,int)";
const char* const kWaitSignature = "bool __thiscall Velk::ReWireMessageHandler::waitUntilMessageFits(int)";
// Each poll sleeps at least 1 ms, so the clock and the peer are looked at about every 16 ms or
// less often.
constexpr int kPollsPerClockRead = 16;
// The serial number of the last handler made: any thread may make handlers.
std::atomic<quint64> s_lastSerial{0};
}  // namespace

// ---- ReWireMessageHandler -------------------------------------------------------------------------

ReWireMessageHandler::ReWireMessageHandler(int side, ReWireMessageHandlerManager* manager)
    : QObject(nullptr),
      _side(side),
      _manager(manager),
      _serial(s_lastSerial.fetch_add(1, std::memory_order_relaxed) + 1),
      _readBuffer(kRWMaxMessageSize + 1, Qt::Uninitialized) {
  // Opens the first measuring window of takeTrafficStatistics, which relies on a running clock.
  _trafficClock.start();
}

void ReWireMessageHandler::setProtocolType(int type) {
  _protocolType = type;
  if (type == RegularProtocol)
    _messageHandler.setProtocol(new MessageHandlerRegularProtocol);
  else if (type == WaveformProtocol)
    _messageHandler.setProtocol(new MessageHandlerWaveformProtocol);
}

bool ReWireMessageHandler::_onOwnThread() const {
  return QThread::currentThread() == thread();
}

int32_t ReWireMessageHandler::_doesMessageFit(int size) const {
  // Loaded anew for every query, so a handle changed by the manager during a wait counts from the
  // next poll on.
  const int32_t handle = _connectionHandle.load(std::memory_order_acquire);
  return _side == EngineSide ? RWDComDoesMessageFitImp(handle, _pipe, size)
                             : RWPComDoesMessageFitImp(handle, _pipe, size);
}

void ReWireMessageHandler::collectData() {
  // Held exclusively for the whole drain: it covers the shared read buffer, the message buffer and
  // the received counter, which takeTrafficStatistics reads under the same lock.
  std::unique_lock<std::shared_mutex> guard(_messageHandler.lock());
  const int32_t handle = _connectionHandle.load(std::memory_order_acquire);
  for (;;) {
    uint16_t size = 0;
    const int32_t result = _side == EngineSide ? RWDComReadImp(handle, _pipe, &size, _readBuffer.data())
                                               : RWPComReadImp(handle, _pipe, &size, _readBuffer.data());
    if (result == kRWOK) {
      _messageHandler.writeToBuffer(_readBuffer.constData(), size);
      _bytesReceived += size;
      continue;
    }
    // An empty pipe is the normal end. Any other result is logged and also ends the loop, since
    // retrying at once could spin forever under the lock.
    if (result != kRWNoMoreMessages)
      qWarning("%s Error reading from ReWire, code: %d", kCollectSignature, result);
    return;
  }
}

void ReWireMessageHandler::sendMessage(const char* data, int size) {
  if (isDisabled())
    return;
  ReWireMessageHandlerDelegate* delegate = _manager->delegate();
  if (delegate && !delegate->isPeerAlive())
    return;
  // With locked sending, the lock spans both the wait and the write; otherwise another sender
  // could take the room between the two.
  if (_lockedSending && !lockForWrite())
    return;
  // If the wait fails the frame is dropped without a report to the caller, but the lock is still
  // released below.
  if (waitUntilMessageFits(size))
    _sendData(data, size);
  if (_lockedSending)
    _sendLock.unlock();
}

void ReWireMessageHandler::sendSizedRecord(const void* record, int size) {
  if (size < 0)
    return;
  const int32_t length = size;
  FrameBuffer::Cursor message = FrameBuffer::begin(size);
  message.append(record, size);
  message.finish();
  static_assert(sizeof length == FrameBuffer::LengthWordSize, "the record's length word is the frame's");
  sendMessage(message.data(), message.frameSize());
}

// Returns true when the message may be written. Every way out after a reported hang also reports
// its end, so the manager's list does not keep a handler that has stopped waiting; a new exit must
// do the same.
bool ReWireMessageHandler::waitUntilMessageFits(int size) {
  const int timeoutMs = _manager->hangTimeoutMs();
  ReWireMessageHandlerDelegate* const delegate = _manager->delegate();
  bool hangReported = false;
  const bool ownThread = _onOwnThread();
  QElapsedTimer clock;
  clock.start();
  qint64 polls = 0;
  qint64 waited = 0;

  // An abort requested before the wait skips the polling and goes straight to disabling the
  // handler.
  if (!_abortRequested.load(std::memory_order_acquire)) {
    for (;;) {
      const int32_t fits = _doesMessageFit(size);
      if (fits == kRWMessageTooLarge) {
        // Waiting would never end: the frame is lost, the pipe stays usable for the next one.
        qWarning("%s Message of %d bytes can never fit pipe %d", kWaitSignature, size, _pipe);
        if (hangReported)
          _deliverHangEvent(false);
        return false;
      }
      if (fits != kRWPipeFull)
        break;
      // Incoming data should keep moving during the wait: two sides that both only waited to write
      // would never empty each other's pipes.
      if (delegate)
        delegate->collectAll();
      ++polls;
      if (polls % kPollsPerClockRead == 0) {
        // Nobody will read a pipe whose peer left: the frame is dropped as a send to a gone peer is.
        if (delegate && !delegate->checkPeerAlive()) {
          if (hangReported)
            _deliverHangEvent(false);
          return false;
        }
        // The first clock reading only starts the count, so the first 16 polls are not part of the
        // waited time. With a timeout of 100 ms and rounds of 16 ms, the wait counts as hung at
        // poll 128, when seven counted rounds make 112 ms.
        if (polls == kPollsPerClockRead) {
          waited = 0;
          clock.restart();
        } else {
          waited += clock.restart();
        }
        if (waited >= timeoutMs) {
          if (!hangReported) {
            hangReported = true;
            _deliverHangEvent(true);
          } else if (ownThread) {
            // Runs from the round after the report, so the handler's own thread can still handle
            // events, such as the one that leads to abortWaits.
            QCoreApplication::processEvents();
          }
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (_abortRequested.load(std::memory_order_acquire))
        break;
    }
  }
  if (hangReported)
    _deliverHangEvent(false);
  // Asked again after the loop so that an abort wins even if room appeared in the same moment.
  if (!_abortRequested.load(std::memory_order_acquire))
    return true;
  // An abort gives up the pipe as well as the frame, unlike the exits for an oversized message or
  // a departed peer, which leave the handler enabled.
  _disabled.store(true, std::memory_order_release);
  return false;
}

void ReWireMessageHandler::_deliverHangEvent(bool hung) {
  // On the handler's own thread the event is handled before this returns, so it can live on the
  // stack. From another thread it is queued, and Qt deletes it after delivery, hence the new. This
  // requires the manager to live in the handler's thread.
  if (_onOwnThread()) {
    ReWireMessageHandlerManager::HangEvent event(_pipe, _serial, hung);
    QCoreApplication::sendEvent(_manager, &event);
  } else {
    QCoreApplication::postEvent(_manager, new ReWireMessageHandlerManager::HangEvent(_pipe, _serial, hung));
  }
}

// Returns true with the send lock held, false without it; the caller must unlock only after true.
bool ReWireMessageHandler::lockForWrite() {
  if (!_onOwnThread()) {
    _sendLock.lock();
    return true;
  }
  // The own thread must not block outright: the lock's holder may be a worker stuck on a full
  // pipe, whose posted hang reports are delivered on this thread.
  while (!tryLockFor(_sendLock, std::chrono::milliseconds(100))) {
    if (isDisabled())
      return false;
    // Delivers just the queued hang reports; other events run only once a handler is known to be
    // hung.
    QCoreApplication::sendPostedEvents(_manager, ReWireMessageHandlerManager::HangEventType);
    if (_manager->hasHungHandlers())
      QCoreApplication::processEvents();
  }
  return true;
}

bool ReWireMessageHandler::_sendData(const char* data, int size) {
  const int32_t handle = _connectionHandle.load(std::memory_order_acquire);
  const int32_t result =
      _side == EngineSide ? RWDComSendImp(handle, _pipe, size, data) : RWPComSendImp(handle, _pipe, size, data);
  if (result == kRWOK) {
    _bytesSent += size;
    return true;
  }
  qWarning("%s Unable to send message to ReWire, althrough message pretented to fit.", kSendSignature);
  return false;
}

bool ReWireMessageHandler::takeTrafficStatistics(qint64* bytesReceived, qint64* bytesSent, int* receiveRate,
                                                 int* sendRate) {
  *bytesReceived = *bytesSent = 0;
  *receiveRate = *sendRate = 0;
  // Within the first second the results are zero and the counters stay untouched, so those bytes
  // appear in a later call.
  if (_trafficClock.elapsed() < 1000)
    return false;
  qint64 received;
  qint64 sent;
  {
    std::shared_lock<std::shared_mutex> guard(_messageHandler.lock());
    received = _bytesReceived;
  }
  {
    // The sent counter is read under the send lock, taken after the other lock has been released,
    // so the two are not nested here.
    std::shared_lock<std::shared_timed_mutex> guard(_sendLock);
    sent = _bytesSent;
  }
  *bytesReceived = received - _lastReceived;
  *bytesSent = sent - _lastSent;
  _lastReceived = received;
  _lastSent = sent;
  // Rates are bytes per second over the real window length: 3000 bytes in 1500 ms give 2000. The
  // lower bound of 1 rules out a division by zero.
  const qint64 elapsed = qMax<qint64>(1, _trafficClock.restart());
  *receiveRate = static_cast<int>(*bytesReceived * 1000 / elapsed);
  *sendRate = static_cast<int>(*bytesSent * 1000 / elapsed);
  return true;
}

// ---- ReWireMessageHandlerManager ---------------------------------------------------------------------

ReWireMessageHandlerManager::ReWireMessageHandlerManager(int side, ReWireMessageHandlerDelegate* delegate,
                                                         QObject* parent)
    : QObject(parent), _side(side), _delegate(delegate) {
  if (_delegate)
    _delegate->manager = this;
}

ReWireMessageHandlerManager::~ReWireMessageHandlerManager() {
  FrameBuffer::release();
}

void ReWireMessageHandlerManager::setConnectionHandle(int handle) {
  // Kept so that handlers created later start with the same handle.
  _connectionHandle = handle;
  for (ReWireMessageHandler* handler : _handlers)
    if (handler)
      handler->setConnectionHandle(handle);
}

ReWireMessageHandler* ReWireMessageHandlerManager::createHandler(int pipe) {
  if (pipe < 0)
    return nullptr;
  // The pipe number is the index, so creating pipe 5 first leaves empty slots below it; code that
  // walks the list must expect null.
  if (pipe >= _handlers.size())
    _handlers.resize(pipe + 1);
  removeHandler(pipe);  // a replaced handler leaves the hang bookkeeping as a removed one does
  auto* handler = new ReWireMessageHandler(_side, this);
  handler->setConnectionHandle(_connectionHandle);
  handler->setPipe(static_cast<uint16_t>(pipe));
  _handlers[pipe] = handler;
  return handler;
}

void ReWireMessageHandlerManager::removeHandler(int pipe) {
  if (pipe < 0 || pipe >= _handlers.size())
    return;
  ReWireMessageHandler* handler = _handlers[pipe];
  // The slot is emptied before the delete and before the delegate is called, so a lookup made from
  // there cannot find the dying handler.
  _handlers[pipe] = nullptr;
  // A hung pipe that goes away ends its part of the hang: its own end report would find no handler.
  const bool wasHung = handler && _hungHandlers.removeAll(handler) > 0;
  delete handler;
  if (wasHung && _hungHandlers.isEmpty() && _delegate)
    _delegate->hangEnded();
}

ReWireMessageHandler* ReWireMessageHandlerManager::handler(int pipe) const {
  return pipe >= 0 && pipe < _handlers.size() ? _handlers[pipe] : nullptr;
}

void ReWireMessageHandlerManager::abortWaits() {
  // Reaches only handlers already reported as hung; one still waiting within its timeout carries
  // on.
  for (ReWireMessageHandler* handler : _hungHandlers)
    handler->requestAbort();
}

bool ReWireMessageHandlerManager::event(QEvent* event) {
  if (event->type() != static_cast<QEvent::Type>(HangEventType))
    return QObject::event(event);
  auto* hang = static_cast<HangEvent*>(event);
  ReWireMessageHandler* pipeHandler = handler(hang->pipe);
  // A report posted by a handler that has been removed or replaced since is dropped: there is
  // nothing left to wait for or to abort.
  if (!pipeHandler || pipeHandler->serial() != hang->reporter)
    return true;
  if (hang->hung) {
    // The delegate hears of the hang as a whole, not of each pipe: if pipe 2 hangs and then pipe
    // 5, hangStarted comes once, and hangEnded only when both have left the list.
    const bool first = _hungHandlers.isEmpty();
    _hungHandlers.append(pipeHandler);
    if (first && _delegate)
      _delegate->hangStarted();
  } else {
    // Only a pipe that was reported hung can end the hang.
    if (_hungHandlers.removeOne(pipeHandler) && _hungHandlers.isEmpty() && _delegate)
      _delegate->hangEnded();
  }
  return true;
}

}  // namespace Velk
