/*
 * Routes state frames by comparing the calling thread's id with the two recorded ids. Frames that
 * match neither are parked until flushQueue sends them.
 */
#include "engine/object/EnginePipeWriter.h"

#include <QMutexLocker>

#include "engine/object/ReWireDeviceInterface.h"

EnginePipeWriter::EnginePipeWriter(int enginePipe, int audioPipe, ReWireDeviceInterface* device)
    : _device(device), _enginePipe(enginePipe), _audioPipe(audioPipe) {
  // Recorded here already, so frames written before the first idle step go out directly instead of
  // being queued.
  setEngineThread();
}

EnginePipeWriter::~EnginePipeWriter() = default;

void EnginePipeWriter::write(const char* data, int size) {
  const std::thread::id caller = std::this_thread::get_id();
  // Tested first, so a thread recorded under both ids uses the audio pipe.
  if (caller == _audioThread.load(std::memory_order_relaxed)) {
    _device->sendPipeData(_audioPipe, data, size);
  } else if (caller == _engineThread.load(std::memory_order_relaxed)) {
    _device->sendPipeData(_enginePipe, data, size);
  } else {
    QMutexLocker guard(&_queueLock);
    // QByteArray copies the bytes, so the caller may reuse its buffer once write returns.
    _queue.append(QByteArray(data, size));
  }
}

void EnginePipeWriter::flushQueue() {
  QMutexLocker guard(&_queueLock);
  if (_queue.isEmpty())
    return;
  for (const QByteArray& frame : qAsConst(_queue))
    _device->sendPipeData(_enginePipe, frame.constData(), frame.size());
  _queue.clear();
}

int EnginePipeWriter::queuedFrames() const {
  QMutexLocker guard(&_queueLock);
  return _queue.size();
}
