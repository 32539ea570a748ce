#pragma once
// The panel's end of its link to the engine: the ReWire panel port of the device "Velk" with its
// four pipes. It connects (asking the running mixer to load the device first when the port is not
// there yet), checks the connection before each send, sends whole messages on a pipe through the
// pipe's handler and reads what arrived into it. An offline panel never connects and drops
// everything it is asked to send.
//
// Threads: made, idle and destroyed on the GUI thread. send and receive may run on any thread
// that owns the pipe's reading or sending (the state-map thread reads pipes 0 and 1 and sends on
// pipe 0); the connection check only reads the port.

#include <QObject>
#include <atomic>
#include <cstdint>

class QTimer;

namespace Velk {
class ReWireMessageHandlerManager;
}

class ReWirePanel : public QObject {
  Q_OBJECT
public:
  static const char* const kDeviceName;
  static constexpr int kIdleIntervalMs = 30;
  static constexpr int kPipeCount = 4;

  explicit ReWirePanel(bool offline, QObject* parent = nullptr);
  ~ReWirePanel() override;

  /// Connects again as the constructor does; false with a debug line when no connection results.
  virtual bool connectToEngine();
  /// True while the engine's port is healthy. A vanished engine ends the process (engineGone).
  virtual bool checkConnection();
  virtual bool loadDevice();
  virtual bool connectToDevice();
  /// The messages of a pipe that receive has parsed; what is done with them.
  virtual int processData(int pipe) = 0;

  /// Takes ownership of the pipes' manager and gives it the port's handle.
  void setMessageHandlerManager(Velk::ReWireMessageHandlerManager* manager);
  Velk::ReWireMessageHandlerManager* messageHandlers() const { return _messageHandlers; }
  /// Reads the pipe's pending data into its handler, parses it, then processData.
  int receive(int pipe);
  int receiveIfConnected(int pipe);
  /// Sends one message; dropped when offline or the connection is not healthy.
  void send(int pipe, const char* data, int size);

  bool isConnected() const { return _connected; }
  bool isOffline() const { return _offline; }

public slots:
  /// Fails the process when the connection is not healthy.
  virtual void sendTest();
  /// The 30 ms tick of a connected panel.
  virtual void idle() {}

protected:
  /// The port reported the engine gone (its device and mixer have quit): a fatal message. Any
  /// thread that checks the connection may call it.
  virtual void engineGone();

private:
  void _connect();

  QTimer* _idleTimer = nullptr;
  // Written once while connecting on the GUI thread, before any other thread exists.
  int32_t _comHandle = 0;
  bool _connected = false;
  const bool _offline;
  Velk::ReWireMessageHandlerManager* _messageHandlers = nullptr;  // owned
};
