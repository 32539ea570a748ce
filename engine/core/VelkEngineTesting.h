#pragma once
// The engine library's one entry point for tests: it lets a test supply the engine object that the
// device's tick creates when the panel connects. Hosts never call it.

#include "engine/core/VelkEngineApi.h"

class CReWireEngine;
class CReWireEngineInterface;

/// Makes an engine object for the device; the device takes the first reference.
typedef CReWireEngineInterface* (*VelkEngineFactory)(CReWireEngine* device);

extern "C" {
/// Sets the factory that the device's engine creator calls; null removes it.
VELK_ENGINE_EXPORT void velkSetEngineFactoryForTesting(VelkEngineFactory factory);
}

typedef void (*VelkSetEngineFactoryForTestingProc)(VelkEngineFactory factory);
