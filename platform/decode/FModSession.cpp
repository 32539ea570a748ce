#include "platform/decode/FModSession.h"

#include <atomic>

#include "platform/decode/FfmpegInput.h"

namespace Velk {

namespace {
// Written by the engine thread at start-up and shut-down, read by loader threads.
std::atomic<bool> ready{false};
}  // namespace

void FModSession::createInstance() {
  Ffmpeg::setUpOnce();
  ready.store(true, std::memory_order_release);
}

void FModSession::destroyInstance() {
  ready.store(false, std::memory_order_release);
}

bool FModSession::isReady() {
  return ready.load(std::memory_order_acquire);
}

}  // namespace Velk
