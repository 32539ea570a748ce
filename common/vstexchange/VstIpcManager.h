#pragma once

#include "common/vstexchange/VstExchangeLayout.h"

#include <QObject>
#include <QString>

#include <memory>

namespace Velk {

class NamedSemaphore;
class SharedMemoryHandler;
class SharedMemoryMapping;

// The plug-in host program's hold on the objects the engine made for it: the shared block with its
// two slot rings, and the two semaphores that pace the audio cycle. The host only attaches; the
// engine creates and unlinks.
//
// Threads: made and destroyed on the main thread; the slot accessors and semaphores are used by the
// exchange thread alone (each ring keeps the state of one acquire at a time). They allocate nothing.
class VstIpcManager : public QObject {
  Q_OBJECT

public:
  // Opens the semaphores, the block and the ring locks of `uuid`. Null after a warning naming what
  // could not be attached; what was opened is released.
  static VstIpcManager* attach(const QString& uuid, QObject* parent = nullptr);

  ~VstIpcManager() override;

  // Pins the engine's newest host slot; null when the ring gives none. End with releaseHostSlot.
  const VstExchange::HostSlot* hostSlotForReading();
  void releaseHostSlot();
  // A free plug-in slot holding a copy of the newest one; null when none is free. End with
  // publishPluginSlot, which makes it the newest.
  VstExchange::PluginSlot* pluginSlotForWriting();
  void publishPluginSlot();

  // The engine waits on it; the host wakes it after each cycle that answered a block.
  NamedSemaphore* hostSemaphore() const { return _hostSemaphore; }
  // The host waits on it; the engine wakes it with each block.
  NamedSemaphore* pluginSemaphore() const { return _pluginSemaphore; }

  const QString& uuid() const { return _uuid; }

private:
  VstIpcManager(const QString& uuid, QObject* parent);

  const QString _uuid;
  const QString _baseName;
  SharedMemoryHandler* _hostRing = nullptr;    // owned; deleted before the mapping goes
  SharedMemoryHandler* _pluginRing = nullptr;  // owned; deleted before the mapping goes
  NamedSemaphore* _hostSemaphore = nullptr;    // child
  NamedSemaphore* _pluginSemaphore = nullptr;  // child
  std::unique_ptr<SharedMemoryMapping> _mapping;
};

}  // namespace Velk
