/*
 * Decides what createEngine hands back: a test factory's engine if one is set, otherwise a
 * VelkEngine built on the stored device and a component factory.
 */
#include "engine/device/VelkEngineCreator.h"

#include "engine/device/CReWireEngine.h"
#include "engine/device/VelkComponentFactory.h"
#include "engine/object/VelkEngine.h"

std::atomic<VelkEngineCreator::Factory> VelkEngineCreator::s_factoryForTesting{nullptr};
std::atomic<VelkEngineCreator::ComponentFactoryMaker> VelkEngineCreator::s_componentsForTesting{nullptr};

VelkEngineCreator::VelkEngineCreator(CReWireEngine* device) : QObject(nullptr), _device(device) {}

CReWireEngineInterface* VelkEngineCreator::createEngine() {
  // An engine factory wins outright: the component maker is then not even read.
  if (Factory factory = s_factoryForTesting.load(std::memory_order_acquire))
    return factory(_device);
  // Loaded once, so the null check and the call use the same pointer even if another thread
  // changes it between them.
  const ComponentFactoryMaker components = s_componentsForTesting.load(std::memory_order_acquire);
  return new VelkEngine(_device, components ? components() : new VelkComponentFactory);
}

void VelkEngineCreator::setFactoryForTesting(Factory factory) {
  s_factoryForTesting.store(factory, std::memory_order_release);
}

void VelkEngineCreator::setComponentFactoryForTesting(ComponentFactoryMaker maker) {
  s_componentsForTesting.store(maker, std::memory_order_release);
}
