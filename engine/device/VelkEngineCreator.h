#pragma once
// Makes the engine object for the ReWire device object.

#include <QObject>
#include <atomic>

#include "engine/object/CReWireEngineInterface.h"

class CReWireEngine;
class EngineComponentFactory;

/// Constructs the engine object (VelkEngine) on the engine thread when the panel has connected. The
/// device object makes one creator (on the host's thread) and its tick calls createEngine directly.
///
/// A test may supply the engine object itself, or the factory of the parts beside the engine core
/// that the engine's start-up creates.
///
/// Threads: createEngine runs on the engine thread; the factories for tests are process-wide atomics
/// that any thread may set.
class VelkEngineCreator : public QObject {
  Q_OBJECT
public:
  /// Makes an engine object for a device; the caller takes the first reference.
  using Factory = CReWireEngineInterface* (*)(CReWireEngine* device);
  /// Makes the component factory of a new engine object, which owns it.
  using ComponentFactoryMaker = EngineComponentFactory* (*)();

  explicit VelkEngineCreator(CReWireEngine* device);

  /// A new engine object for the device, or null when none can be made.
  Q_INVOKABLE CReWireEngineInterface* createEngine();

  /// Lets a test supply the engine object that createEngine returns; null removes the factory.
  static void setFactoryForTesting(Factory factory);
  /// Lets a test supply the component factory of the engine objects created from now on; null
  /// gives them the program's own.
  static void setComponentFactoryForTesting(ComponentFactoryMaker maker);

private:
  CReWireEngine* const _device;
  static std::atomic<Factory> s_factoryForTesting;
  static std::atomic<ComponentFactoryMaker> s_componentsForTesting;
};
