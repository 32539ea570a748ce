#pragma once
// The framed pipe transport between engine and panel: one ReWireMessageHandler per pipe reads what
// the peer sent into its MessageHandler and sends whole frames, waiting while the pipe is full; the
// ReWireMessageHandlerManager of each side owns the handlers and turns a pipe that stays full past
// its time-out into a hang report for its owner, and the pipe draining into the end of the hang.
//
// Threads: the manager and its handlers live on the thread that created them (the engine thread,
// or the panel's GUI thread): the "own thread". Frames may be sent from any thread. Received bytes
// are appended under the message handler's lock, both by the owner's regular reading and by
// collectAll() from a thread that waits to send. Only the own thread delivers hang reports
// synchronously and keeps its event loop alive while it waits; other threads post them.

#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QVector>
#include <atomic>
#include <cstdint>
#include <shared_mutex>

#include "common/state/messaging/MessageHandler.h"

namespace Velk {

class ReWireMessageHandlerManager;

/// The owner's side of the transport: liveness, reading all pipes while a send waits, and the
/// start and end of a hang.
class ReWireMessageHandlerDelegate {
public:
  virtual ~ReWireMessageHandlerDelegate() = default;
  /// Whether the peer process is there to read what is sent.
  virtual bool isPeerAlive() = 0;
  /// Looks again whether the peer is there, for a send that waits for room (every few
  /// milliseconds, on the waiting thread): a peer that left never makes room. By default
  /// isPeerAlive, for owners whose isPeerAlive already looks at the port itself.
  virtual bool checkPeerAlive() { return isPeerAlive(); }
  /// Reads the pending data of every pipe into the handlers, without parsing.
  virtual void collectAll() = 0;
  /// The first pipe stayed full past the time-out.
  virtual void hangStarted() = 0;
  /// The last hung pipe drained again.
  virtual void hangEnded() = 0;

  /// Filled in by the manager's constructor.
  ReWireMessageHandlerManager* manager = nullptr;
};

/// One pipe of the transport.
class ReWireMessageHandler : public QObject {
  Q_OBJECT
public:
  enum Side { EngineSide = 1, PanelSide = 2 };
  enum ProtocolType { NoProtocol = 0, RegularProtocol = 1, WaveformProtocol = 2 };

  ReWireMessageHandler(int side, ReWireMessageHandlerManager* manager);

  void setConnectionHandle(int handle) { _connectionHandle.store(handle, std::memory_order_release); }
  void setPipe(uint16_t pipe) { _pipe = pipe; }
  uint16_t pipe() const { return _pipe; }
  /// Tells this handler from every other one of the process, also from a later one at the same
  /// address: hang reports name their sender by it.
  quint64 serial() const { return _serial; }
  /// Installs the framing of received bytes: 1 regular, 2 waveform, anything else none.
  void setProtocolType(int type);
  int protocolType() const { return _protocolType; }
  /// When set, a send holds the send lock from before its wait until after it.
  void setLockedSending(bool locked) { _lockedSending = locked; }
  MessageHandler& messageHandler() { return _messageHandler; }
  bool isDisabled() const { return _disabled.load(std::memory_order_acquire); }
  /// Ends a running wait; the handler then sends nothing more.
  void requestAbort() { _abortRequested.store(true, std::memory_order_release); }

  /// Reads every pending message of the pipe into the message handler.
  void collectData();
  /// Sends one complete frame, waiting while the pipe is full; dropped when the peer is gone,
  /// the handler is disabled or the frame can never fit the pipe.
  void sendMessage(const char* data, int size);
  /// Sends a record behind a 32-bit length word, as one message.
  void sendSizedRecord(const void* record, int size);
  /// True when a frame of size bytes may be sent now; false when it can never fit, the wait was
  /// aborted or the peer left while it waited.
  bool waitUntilMessageFits(int size);
  /// Takes the send lock for writing; on the own thread it keeps hang reports flowing meanwhile.
  bool lockForWrite();
  /// Bytes moved since the previous report and their rates per second; false (and zeros) when
  /// asked again within a second.
  bool takeTrafficStatistics(qint64* bytesReceived, qint64* bytesSent, int* receiveRate, int* sendRate);

private:
  bool _sendData(const char* data, int size);
  void _deliverHangEvent(bool hung);
  bool _onOwnThread() const;
  int32_t _doesMessageFit(int size) const;

  const int _side;
  ReWireMessageHandlerManager* const _manager;
  const quint64 _serial;
  std::atomic<int> _connectionHandle{0};
  uint16_t _pipe = 0;
  int _protocolType = NoProtocol;
  QByteArray _readBuffer;  // one ReWire message at a time; used under the message handler's lock
  MessageHandler _messageHandler;
  // Written by a thread whose wait was aborted, read by every sender.
  std::atomic<bool> _disabled{false};
  bool _lockedSending = false;
  std::shared_timed_mutex _sendLock;
  // Set by the owner's hang dialog on the own thread, polled by a waiting sender every 1 ms.
  std::atomic<bool> _abortRequested{false};
  qint64 _bytesReceived = 0;  // under the message handler's lock
  qint64 _bytesSent = 0;      // under _sendLock, or by the pipe's one caller when not locked
  qint64 _lastReceived = 0;
  qint64 _lastSent = 0;
  QElapsedTimer _trafficClock;
};

/// Owns one handler per pipe for one side and tracks which of them are hung.
class ReWireMessageHandlerManager : public QObject {
  Q_OBJECT
public:
  static constexpr int HangEventType = 1001;
  static constexpr int DefaultHangTimeoutMs = 1000;

  /// A pipe stayed full past the time-out (hung true), or sending resumed (hung false), as reported
  /// by the handler with the serial number reporter.
  class HangEvent : public QEvent {
  public:
    HangEvent(int pipe, quint64 reporter, bool hung)
        : QEvent(static_cast<QEvent::Type>(HangEventType)), pipe(pipe), reporter(reporter), hung(hung) {}
    const int pipe;
    const quint64 reporter;
    const bool hung;
  };

  ReWireMessageHandlerManager(int side, ReWireMessageHandlerDelegate* delegate, QObject* parent = nullptr);
  ~ReWireMessageHandlerManager() override;

  void setConnectionHandle(int handle);
  int connectionHandle() const { return _connectionHandle; }
  /// Creates the handler of a pipe, replacing (and removing) the one it had.
  ReWireMessageHandler* createHandler(int pipe);
  /// Deletes the handler of a pipe. When it was the last hung one, the hang ends with it; hang
  /// reports it posted that are still queued are dropped when they arrive, also once the pipe has
  /// a new handler.
  void removeHandler(int pipe);
  ReWireMessageHandler* handler(int pipe) const;
  /// Ends the waits of the hung handlers; they send nothing more.
  void abortWaits();
  void setHangTimeoutMs(int ms) { _hangTimeoutMs.store(ms, std::memory_order_release); }
  int hangTimeoutMs() const { return _hangTimeoutMs.load(std::memory_order_acquire); }
  bool hasHungHandlers() const { return !_hungHandlers.isEmpty(); }
  ReWireMessageHandlerDelegate* delegate() const { return _delegate; }

  bool event(QEvent* event) override;

private:
  const int _side;
  ReWireMessageHandlerDelegate* const _delegate;
  int _connectionHandle = 0;
  QVector<ReWireMessageHandler*> _handlers;
  std::atomic<int> _hangTimeoutMs{DefaultHangTimeoutMs};
  QVector<ReWireMessageHandler*> _hungHandlers;  // own thread only
};

}  // namespace Velk
