#pragma once
// The message end of a state map: frames (type, path, State) triples for the pipe writer and reads
// received frames back into the four receive operations.
//
// Threads: any thread may write frames (each builds them in its own frame buffer; the pipe writer
// serialises the writes). processMessageHandler runs on the thread that serves the pipe and answers
// requests on that same thread.

#include <QByteArray>

#include "common/state/PipeWriterInterface.h"
#include "common/state/RefCounted.h"
#include "common/state/State.h"
#include "common/state/StateMessage.h"

namespace Velk {
class MessageHandler;
}

class StateChannel : public virtual ilx::refcounted {
public:
  explicit StateChannel(PipeWriterInterface* writer);

  virtual void receiveSet(const char* path, const State& state) = 0;
  virtual void receiveSetViaTranslator(const char* path, const State& command) = 0;
  virtual void getState(const char* path, State& out) = 0;
  virtual void receiveState(const char* path, const State& state) = 0;

  /// Builds one frame and hands it to the pipe writer. Without a writer a set is applied locally as
  /// if received, and everything else is dropped.
  void writeMessage(int type, const char* path, const State* state);
  void writeSet(const char* path, const State& state) { writeMessage(StateMessageSet, path, &state); }
  void writeSetViaTranslator(const char* path, const State& command) {
    writeMessage(StateMessageSetViaTranslator, path, &command);
  }
  void writeState(const char* path, const State& state) { writeMessage(StateMessageState, path, &state); }
  void writeRequest(const char* path) { writeMessage(StateMessageRequest, path, nullptr); }

  /// Reads and dispatches up to maxCount received messages (all for -1); returns how many it took,
  /// malformed ones included.
  int processMessageHandler(Velk::MessageHandler* handler, int maxCount);
  /// Dispatches one received message (the frame without its length word).
  void processMessage(const QByteArray& message);
  /// Whether processMessage would act on the message: known type, path and state within their
  /// limits and all there. A pipe's reader drops the others before they queue.
  static bool isWellFormed(const QByteArray& message);

  void setPipeWriter(PipeWriterInterface* writer) { _writer = writer; }

private:
  PipeWriterInterface* _writer;
};
