#pragma once
// The engine's end of the state link: carries every outgoing state frame of the engine's state map
// to the panel, choosing the pipe by the calling thread. The engine thread sends on its pipe (0) at
// once, the audio thread on its own pipe (1) at once, and any other thread's frames wait in a queue
// that the engine thread sends, in the order written, at its next idle step.
//
// Threads: write runs on any engine thread. The two thread ids are single words, each written only
// by its own thread (the audio thread at every block, the engine thread at every idle step) and read
// by every writer. The queue is the only shared container; _queueLock guards it. The flush holds
// that lock while it sends, so a thread that writes meanwhile waits until the queued frames are out
// (which keeps the frames in order); the audio thread never takes the lock.

#include <QByteArray>
#include <QMutex>
#include <QVector>
#include <atomic>
#include <thread>

#include "common/state/PipeWriterInterface.h"

class ReWireDeviceInterface;

class EnginePipeWriter : public PipeWriterInterface {
public:
  /// Sends on enginePipe and audioPipe of the device; the constructing thread is the engine thread.
  EnginePipeWriter(int enginePipe, int audioPipe, ReWireDeviceInterface* device);
  ~EnginePipeWriter() override;

  /// Carries one whole frame: sent at once on the engine and audio threads, queued otherwise.
  void write(const char* data, int size) override;
  /// Engine thread, at every idle step: sends the queued frames in the order written.
  void flushQueue();

  /// Records the calling thread as the audio thread (at the start of every audio block).
  void setAudioThread() { _audioThread.store(std::this_thread::get_id(), std::memory_order_relaxed); }
  /// Records the calling thread as the engine thread (at every engine idle step).
  void setEngineThread() { _engineThread.store(std::this_thread::get_id(), std::memory_order_relaxed); }
  /// Frames waiting for the engine thread.
  int queuedFrames() const;

private:
  ReWireDeviceInterface* const _device;  // not owned; outlives the engine object that owns this writer
  const int _enginePipe;
  const int _audioPipe;
  std::atomic<std::thread::id> _audioThread{};
  std::atomic<std::thread::id> _engineThread{};
  mutable QMutex _queueLock;
  QVector<QByteArray> _queue;  // under _queueLock
};
