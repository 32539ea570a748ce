#pragma once
// The engine library's entry points for tests: they let a test supply the engine object that the
// device's tick creates when the panel connects, or the factory of the parts beside the engine core
// that the real engine object's start-up creates. Hosts never call them.

#include "engine/core/VelkEngineApi.h"

class CReWireEngine;
class CReWireEngineInterface;
class EngineComponentFactory;

/// Makes an engine object for the device; the device takes the first reference.
typedef CReWireEngineInterface* (*VelkEngineFactory)(CReWireEngine* device);
/// Makes the component factory of a new engine object, which owns it.
typedef EngineComponentFactory* (*VelkComponentFactoryMaker)();

extern "C" {
/// Sets the factory that the device's engine creator calls; null removes it.
VELK_ENGINE_EXPORT void velkSetEngineFactoryForTesting(VelkEngineFactory factory);
/// Sets the maker of the component factory of the engine objects created from now on; null gives
/// them the program's own.
VELK_ENGINE_EXPORT void velkSetComponentFactoryForTesting(VelkComponentFactoryMaker maker);
}

typedef void (*VelkSetEngineFactoryForTestingProc)(VelkEngineFactory factory);
typedef void (*VelkSetComponentFactoryForTestingProc)(VelkComponentFactoryMaker maker);
