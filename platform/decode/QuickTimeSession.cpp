#include "platform/decode/QuickTimeSession.h"

#include "platform/decode/SessionFlag.h"

namespace Velk {

namespace {
SessionFlag session;
}  // namespace

void QuickTimeSession::createInstance() {
  session.raise();
}

void QuickTimeSession::destroyInstance() {
  session.lower();
}

bool QuickTimeSession::isUsable() {
  return session.isUp();
}

}  // namespace Velk
