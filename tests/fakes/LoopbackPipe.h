#pragma once
// An in-memory pipe between two state maps: frames written on one side land in the other side's
// message handler (regular protocol), where pump() hands them to the receiving channel. Also
// records every frame written, for byte-exact checks.

#include <QByteArray>
#include <QList>
#include <mutex>

#include "common/state/PipeWriterInterface.h"
#include "common/state/StateChannel.h"
#include "common/state/messaging/MessageHandler.h"

class LoopbackPipe : public PipeWriterInterface {
public:
  LoopbackPipe() { _handler.setProtocol(new Velk::MessageHandlerRegularProtocol); }

  void write(const char* data, int size) override {
    frames.append(QByteArray(data, size));
    std::unique_lock<std::shared_mutex> guard(_handler.lock());
    _handler.writeToBuffer(data, size);
  }

  /// Cuts what arrived into messages and lets the receiving channel process up to max of them.
  int pump(StateChannel& receiver, int max = -1) {
    _handler.parseIncoming();
    return receiver.processMessageHandler(&_handler, max);
  }

  Velk::MessageHandler& handler() { return _handler; }

  /// Every frame written, length word included.
  QList<QByteArray> frames;

private:
  Velk::MessageHandler _handler;
};
