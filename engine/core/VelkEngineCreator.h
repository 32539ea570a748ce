#pragma once
// Makes the engine object for the ReWire device object.

#include <QObject>
#include <atomic>

#include "engine/core/CReWireEngineInterface.h"

class CReWireEngine;

/// Constructs the engine object on the engine thread when the panel has connected. The device
/// object makes one creator (on the host's thread) and its tick calls createEngine directly.
///
/// The engine object proper is not part of the library yet: unless a test has supplied a factory,
/// createEngine creates nothing and says so once.
///
/// Threads: createEngine runs on the engine thread; the factory for tests is a process-wide atomic
/// that any thread may set.
class VelkEngineCreator : public QObject {
  Q_OBJECT
public:
  /// Makes an engine object for a device; the caller takes the first reference.
  using Factory = CReWireEngineInterface* (*)(CReWireEngine* device);

  explicit VelkEngineCreator(CReWireEngine* device);

  /// A new engine object for the device, or null when none can be made.
  Q_INVOKABLE CReWireEngineInterface* createEngine();

  /// Lets a test supply the engine object that createEngine returns; null removes the factory.
  static void setFactoryForTesting(Factory factory);

private:
  CReWireEngine* const _device;
  bool _reportedUnavailable = false;  // engine thread only
  static std::atomic<Factory> s_factoryForTesting;
};
