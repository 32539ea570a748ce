#pragma once

#include "platform/rewire/ReWirePort.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Velk {

// This process's open port ends, keyed by the int handles the C functions hand out. A handle names
// a slot and the generation the slot had when the port went in, so a handle used after its port went
// away is refused instead of reaching a later port in the same slot.
//
// Threads: add and remove run on ordinary threads and serialise on a mutex. use() runs on any
// thread, the audio thread included, and takes no lock: it raises the slot's user count, then reads
// the port pointer. remove() first clears the pointer, then sleeps until the user count is zero, so
// no call still runs on a port when it is deleted. All four accesses are sequentially consistent:
// either the user sees the cleared pointer or the remover sees the user. The table is constant-
// initialised, so no first-use guard runs on the audio thread.
class PortTable {
  struct Slot;

public:
  // A port borrowed for the length of one call; empty when the handle named no port of that side.
  class Use {
  public:
    Use() = default;
    Use(Slot* slot, ReWirePort* port) : _slot(slot), _port(port) {}
    Use(Use&& other) noexcept;
    ~Use();
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    Use& operator=(Use&&) = delete;

    ReWirePort* operator->() const { return _port; }
    explicit operator bool() const { return _port != nullptr; }

  private:
    Slot* _slot = nullptr;
    ReWirePort* _port = nullptr;
  };

  static constexpr int kSlotCount = 64;

  constexpr PortTable() = default;

  // This library's table.
  static PortTable& instance();
  // Takes the port and returns its handle, or 0 when every slot is taken (the caller keeps it).
  std::int32_t add(std::unique_ptr<ReWirePort>& port);
  // Borrows the port of `handle` when it is one of `side`.
  Use use(std::int32_t handle, ReWirePort::Side side);
  // Takes the port of `handle` out of the table once no call uses it; null when the handle named no
  // port of `side`.
  std::unique_ptr<ReWirePort> remove(std::int32_t handle, ReWirePort::Side side);
  // Takes every port of `side` out of the table.
  std::vector<std::unique_ptr<ReWirePort>> removeAll(ReWirePort::Side side);

private:
  struct Slot {
    std::atomic<ReWirePort*> port{nullptr};
    std::atomic<std::uint32_t> users{0};       // calls running on `port` now
    std::atomic<std::uint32_t> generation{0};  // written under _mutex before `port` is set
  };

  std::unique_ptr<ReWirePort> _take(Slot& slot);

  std::mutex _mutex;
  std::uint32_t _nextGeneration = 0;  // guarded by _mutex
  Slot _slots[kSlotCount];
};

}  // namespace Velk
