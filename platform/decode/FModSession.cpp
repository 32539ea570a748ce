/*
 * Ties the session to one process-wide flag: createInstance raises it, destroyInstance lowers it
 * and isReady reads it.
 */
#include "platform/decode/FModSession.h"

#include "platform/decode/SessionFlag.h"

namespace Velk {

namespace {
SessionFlag fmodSession;
}  // namespace

void FModSession::createInstance() {
  fmodSession.raise();
}

void FModSession::destroyInstance() {
  fmodSession.lower();
}

bool FModSession::isReady() {
  return fmodSession.isUp();
}

}  // namespace Velk
