#pragma once
// The entry points that the test build of the engine library (libVelkEngineTesting.so) adds to the
// product's: they let a test supply the engine object that the device's tick creates when the panel
// connects, or the factory of the parts beside the engine object that the real engine object's
// start-up creates. The product library does not have them.

#include "engine/api/VelkEngineApi.h"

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
