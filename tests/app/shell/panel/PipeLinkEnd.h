#pragma once
// One end of a test's pipe link: it sends its state frames on pipe 0 and its peer is never hung.

#include "common/state/PipeWriterInterface.h"
#include "common/transport/ReWireMessageHandler.h"

class PipeLinkEnd : public Velk::ReWireMessageHandlerDelegate, public PipeWriterInterface {
public:
  bool isPeerAlive() override { return true; }
  void collectAll() override {}
  void hangStarted() override {}
  void hangEnded() override {}
  void write(const char* data, int size) override { manager->handler(0)->sendMessage(data, size); }
};
