#include "engine/core/VelkEngineCreator.h"

#include <QtGlobal>

std::atomic<VelkEngineCreator::Factory> VelkEngineCreator::s_factoryForTesting{nullptr};

VelkEngineCreator::VelkEngineCreator(CReWireEngine* device) : QObject(nullptr), _device(device) {}

CReWireEngineInterface* VelkEngineCreator::createEngine() {
  if (Factory factory = s_factoryForTesting.load(std::memory_order_acquire))
    return factory(_device);
  // The tick asks on every tick while the panel is connected; one line says it all.
  if (!_reportedUnavailable) {
    _reportedUnavailable = true;
    qWarning("VelkEngineCreator::createEngine(): the engine object is unavailable; no engine object is created");
  }
  return nullptr;
}

void VelkEngineCreator::setFactoryForTesting(Factory factory) {
  s_factoryForTesting.store(factory, std::memory_order_release);
}
