/*
 * Passes the engine's recording settings and switches to the background recorder as requests,
 * which idle applies, while process pushes blocks from the audio thread. The two threads meet here
 * only in the relaxed switch and the frame count.
 */
#include "engine/audio/Recorder.h"

#include <juce_core/juce_core.h>

#include "engine/audio/BackgroundRecorder.h"
#include "engine/core/DebugLine.h"
#include "engine/core/EngineListener.h"

Recorder::Recorder(EngineListener* listener)
    : _background(std::make_unique<BackgroundRecorder>(false, this)), _listener(listener) {}

Recorder::~Recorder() = default;

void Recorder::setOutputFile(const QString& path) {
  VELK_DEBUG_LINE(QStringLiteral("OutputFile: ") + path);
  _background->setOutputFile(path);
}

void Recorder::start() {
  _framesRecorded.store(0, std::memory_order_relaxed);
  _background->requestStart();
  _recording.store(true, std::memory_order_relaxed);
}

void Recorder::stop() {
  _recording.store(false, std::memory_order_relaxed);
  _background->requestStop();
}

void Recorder::setBlockSize(unsigned frames) {
  _background->setBlockSize(frames);
}

void Recorder::setSampleRate(double rate) {
  _background->setSampleRate(rate);
}

void Recorder::idle() {
  _background->applyPendingRequests();
}

void Recorder::abortRecording() {
  juce::Logger::writeToLog("Aborting recording");
  // The pointer is fetched once and tested, which covers both a null listener and one that has
  // gone since construction.
  if (EngineListener* listener = _listener.get())
    listener->recordingAborted();
}

void Recorder::process(const double* left, const double* right, int count) noexcept {
  if (!_recording.load(std::memory_order_relaxed))
    return;
  _background->push(left, right, count);
  // Added whatever push did with the block: two blocks of 512 frames give 1024.
  _framesRecorded.fetch_add(count, std::memory_order_relaxed);
}
