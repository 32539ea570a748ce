#pragma once

#include "common/vstexchange/VstExchangeLayout.h"

#include <QObject>
#include <QString>

#include <memory>

namespace Velk {

class NamedSemaphore;
class SharedMemoryHandler;
class SharedMemoryMapping;

// One side's hold on the objects of one plug-in host process: the shared block with its two slot
// rings, and the two semaphores that pace the audio cycle. The engine creates them (fresh, mode
// 0600, unlinked when its manager goes, also after a crash of either side); the host program only
// attaches.
//
// Threads: made and destroyed on one thread; the slot accessors and semaphores may be used by
// another, one acquire at a time per ring (the engine serialises them under its host's exchange hold).
// They allocate nothing, and take a ring's lock for at most lockTimeoutMs.
class VstIpcManager : public QObject {
  Q_OBJECT

public:
  // Opens the semaphores, the block and the ring locks of `uuid`. Null after a warning naming what
  // could not be attached; what was opened is released.
  static VstIpcManager* attach(const QString& uuid, QObject* parent = nullptr);

  // The engine's side: makes the semaphores, the block (zero-filled) and the ring locks of `uuid`,
  // replacing whatever another process left under those names. Null after a warning naming what
  // could not be made; what was made is released.
  static VstIpcManager* create(const QString& uuid, QObject* parent = nullptr);

  ~VstIpcManager() override;

  static constexpr int kLockTimeoutMs = 1000;

  // Pins the newest host slot (host program); null when the ring gives none.
  const VstExchange::HostSlot* hostSlotForReading();
  // A free host slot holding a copy of the newest one (engine); null when none can be had.
  VstExchange::HostSlot* hostSlotForWriting(int lockTimeoutMs = kLockTimeoutMs);
  // Ends the host ring's acquire: a pinned slot is let go, a written one becomes the newest.
  void releaseHostSlot(int lockTimeoutMs = kLockTimeoutMs);
  // Pins the newest plug-in slot (engine); null when the ring gives none.
  const VstExchange::PluginSlot* pluginSlotForReading(int lockTimeoutMs = kLockTimeoutMs);
  // A free plug-in slot holding a copy of the newest one; null when none is free.
  VstExchange::PluginSlot* pluginSlotForWriting(int lockTimeoutMs = kLockTimeoutMs);
  // Ends the plug-in ring's acquire: a pinned slot is let go, a written one becomes the newest.
  void releasePluginSlot(int lockTimeoutMs = kLockTimeoutMs);
  // Whether the ring's last acquire gave null only because the other side kept its lock past the
  // time-out: the exchange is sound and a later acquire may succeed. Any other null is damage.
  bool hostRingTimedOut() const;
  bool pluginRingTimedOut() const;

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
