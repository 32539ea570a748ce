#include "platform/decode/FModSession.h"

#include "platform/decode/SessionFlag.h"

namespace Velk {

namespace {
SessionFlag session;
}  // namespace

void FModSession::createInstance() {
  session.raise();
}

void FModSession::destroyInstance() {
  session.lower();
}

bool FModSession::isReady() {
  return session.isUp();
}

}  // namespace Velk
