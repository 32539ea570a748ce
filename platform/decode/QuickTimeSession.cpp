/*
 * Keeps one process-wide flag that the start-up and shut-down calls flip and that file-opening
 * threads read without a lock.
 */
#include "platform/decode/QuickTimeSession.h"

#include "platform/decode/SessionFlag.h"

namespace Velk {

namespace {
SessionFlag quickTimeSession;
}  // namespace

void QuickTimeSession::createInstance() {
  quickTimeSession.raise();
}

void QuickTimeSession::destroyInstance() {
  quickTimeSession.lower();
}

bool QuickTimeSession::isUsable() {
  return quickTimeSession.isUp();
}

}  // namespace Velk
