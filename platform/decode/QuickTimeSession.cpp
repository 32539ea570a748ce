#include "platform/decode/QuickTimeSession.h"

#include <atomic>

#include "platform/decode/FfmpegInput.h"

namespace Velk {

namespace {
// Written by the engine thread at start-up and shut-down, read by any thread that tests a file.
std::atomic<bool> exists{false};
}  // namespace

void QuickTimeSession::createInstance() {
  Ffmpeg::setUpOnce();
  exists.store(true, std::memory_order_release);
}

void QuickTimeSession::destroyInstance() {
  exists.store(false, std::memory_order_release);
}

bool QuickTimeSession::isUsable() {
  return exists.load(std::memory_order_acquire);
}

}  // namespace Velk
