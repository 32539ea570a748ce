// The test build's extra entry points (see VelkEngineTesting.h).

#include <type_traits>

#include "VelkEngineTesting.h"
#include "engine/device/VelkEngineCreator.h"

// Forwards two C entry points to the static setters of VelkEngineCreator, and stops the build when
// a function no longer matches its declared pointer type or a callback type differs from the
// creator's own, so pointers pass through without a cast.
static_assert(std::is_same_v<decltype(&velkSetEngineFactoryForTesting), VelkSetEngineFactoryForTestingProc>);
static_assert(std::is_same_v<decltype(&velkSetComponentFactoryForTesting), VelkSetComponentFactoryForTestingProc>);
static_assert(std::is_same_v<VelkEngineFactory, VelkEngineCreator::Factory>);
static_assert(std::is_same_v<VelkComponentFactoryMaker, VelkEngineCreator::ComponentFactoryMaker>);

extern "C" {

void velkSetEngineFactoryForTesting(VelkEngineFactory factory) {
  VelkEngineCreator::setFactoryForTesting(factory);
}

void velkSetComponentFactoryForTesting(VelkComponentFactoryMaker maker) {
  VelkEngineCreator::setComponentFactoryForTesting(maker);
}

}  // extern "C"
