/*
 * Keeps one connection to the engine's device and moves messages over its pipes. Construction
 * connects at once and starts the idle timer, unless the panel is offline. The port handle is
 * passed on to the handler manager, whichever of the two arrives first. Sending goes through
 * checkConnection, where a stale port ends the process; receiving collects, parses and then leaves
 * the messages to the derived class's processData.
 */
#include "app/shell/panel/ReWirePanel.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>

#include "common/transport/ReWireMessageHandler.h"
#include "platform/rewire/ReWire.h"

const char* const ReWirePanel::kDeviceName = "Velk";

ReWirePanel::ReWirePanel(bool offline, QObject* parent) : QObject(parent), _offline(offline) {
  if (_offline)
    return;
  _idleTimer = new QTimer(this);
  _idleTimer->setInterval(kIdleIntervalMs);
  QObject::connect(_idleTimer, &QTimer::timeout, this, &ReWirePanel::idle);
  _idleTimer->start();
  // During construction virtual calls reach this class's connectToDevice and loadDevice, not a
  // derived class's overrides.
  _connect();
}

ReWirePanel::~ReWirePanel() {
  // The handlers go first, while the port whose handle they hold is still connected.
  delete _messageHandlers;
  _messageHandlers = nullptr;
  if (_offline)
    return;
  if (_comHandle && RWPComDisconnect(_comHandle) != kRWOK)
    qDebug("Couldn't disconnect from the device");
  _idleTimer->stop();
  delete _idleTimer;
}

void ReWirePanel::_connect() {
  // At most two attempts: the second is made only when the first failed and the device then
  // loaded.
  if (!connectToDevice() && loadDevice())
    connectToDevice();
  if (!_connected)
    qDebug("*** GUI: RWPComConnect FAILED: CANNOT CONNECT PANEL COM PORT ***");
}

bool ReWirePanel::connectToEngine() {
  _connect();
  return _connected;
}

bool ReWirePanel::loadDevice() {
  const int32_t result = RWPLoadDevice(kDeviceName);
  if (result == kRWOK)
    return true;
  if (result == kRWNotRegistered)
    qDebug("GUI: RWPLoadDevice failed. Maybe the device was not registered properly");
  return false;
}

bool ReWirePanel::connectToDevice() {
  int32_t handle = 0;
  if (RWPComConnect(kDeviceName, &handle) == kRWOK) {
    _comHandle = handle;
    // On the constructor's attempt there is no manager yet, and setMessageHandlerManager hands the
    // handle over later; on a reconnect the existing handlers get the new one here.
    if (_messageHandlers)
      _messageHandlers->setConnectionHandle(_comHandle);
    _connected = true;
    return true;
  }
  qWarning() << "bool __thiscall ReWirePanel::connectToDevice(void)"
             << "RWPComConnect failed: Cannot connect Panel com port.";
  _connected = false;
  return false;
}

bool ReWirePanel::checkConnection() {
  const int32_t result = RWPComCheckConnection(_comHandle);
  if (result == kRWConnected)
    return true;
  if (result == kRWPortStale) {
    // The qFatal in engineGone ends the process, so the return below matters only to an override
    // that comes back.
    engineGone();
    return false;
  }
  // Any other result is not fatal in itself: send drops its message, while sendTest ends the
  // process.
  qDebug("*** GUI: CONNECTION IS UNHEALTHY ***");
  return false;
}

void ReWirePanel::engineGone() {
  qFatal("%s", qUtf8Printable(QCoreApplication::translate(
                   "FatalWarning", "*** GUI: MIXER APPLICATION(AND DEVICE) HAS QUIT UNEXPECTEDLY ***")));
}

void ReWirePanel::sendTest() {
  if (!checkConnection())
    qFatal("%s", qUtf8Printable(QCoreApplication::translate("FatalWarning", "*** GUI: SEND TEST FAILED ***")));
}

void ReWirePanel::setMessageHandlerManager(Velk::ReWireMessageHandlerManager* manager) {
  _messageHandlers = manager;
  if (_messageHandlers)
    _messageHandlers->setConnectionHandle(_comHandle);
}

int ReWirePanel::receive(int pipe) {
  Velk::ReWireMessageHandler* handler = _messageHandlers ? _messageHandlers->handler(pipe) : nullptr;
  if (!handler)
    return 0;
  handler->collectData();
  handler->messageHandler().parseIncoming();
  return processData(pipe);
}

int ReWirePanel::receiveIfConnected(int pipe) {
  return _connected && _comHandle ? receive(pipe) : 0;
}

void ReWirePanel::send(int pipe, const char* data, int size) {
  Q_ASSERT(pipe >= 0 && pipe < kPipeCount);
  // Offline is tested first, so such a panel does not query the port.
  if (_offline || !checkConnection())
    return;
  if (Velk::ReWireMessageHandler* handler = _messageHandlers ? _messageHandlers->handler(pipe) : nullptr)
    handler->sendMessage(data, size);
}
