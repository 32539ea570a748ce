/*
 * Hands out integer handles for open ports and lends the ports to calls without locking. add fills
 * a free slot and encodes slot and generation in the handle; use decodes it, counts itself in and
 * checks port, generation and side before lending. Removal empties the slot and waits for the
 * count to drain, so the returned port belongs to the caller alone.
 */
#include "platform/rewire/PortTable.h"

#include <chrono>
#include <thread>

namespace Velk {

namespace {

constexpr std::uint32_t kGenerationMask = 0x00FFFFFF;  // so that every handle is a positive int

PortTable table;

std::int32_t handleOf(int slot, std::uint32_t generation) {
  // Slot 3 with generation 2 gives 2 * 64 + 3 + 1 = 132; decoding takes 131 % 64 = 3 and 131 / 64
  // = 2. The + 1 keeps 0 free to mean no handle.
  return std::int32_t(((generation & kGenerationMask) * PortTable::kSlotCount + std::uint32_t(slot)) + 1);
}

}  // namespace

PortTable::Use::Use(Use&& other) noexcept : _slot(other._slot), _port(other._port) {
  // The emptied source must not lower the user count a second time.
  other._slot = nullptr;
  other._port = nullptr;
}

PortTable::Use::~Use() {
  if (_slot != nullptr)
    _slot->users.fetch_sub(1, std::memory_order_release);
}

PortTable& PortTable::instance() {
  return table;
}

std::int32_t PortTable::add(std::unique_ptr<ReWirePort>& port) {
  std::lock_guard<std::mutex> guard(_mutex);
  for (int index = 0; index < kSlotCount; ++index) {
    Slot& slot = _slots[index];
    if (slot.port.load(std::memory_order_seq_cst) != nullptr)
      continue;
    const std::uint32_t generation = ++_nextGeneration & kGenerationMask;
    slot.generation.store(generation, std::memory_order_seq_cst);
    // Stored after the generation, so a call that sees this port also sees its generation.
    slot.port.store(port.release(), std::memory_order_seq_cst);
    return handleOf(index, generation);
  }
  return 0;
}

PortTable::Use PortTable::use(std::int32_t handle, ReWirePort::Side side) {
  if (handle <= 0)
    return Use();
  const auto key = std::uint32_t(handle - 1);
  Slot& slot = _slots[key % kSlotCount];
  slot.users.fetch_add(1, std::memory_order_seq_cst);
  ReWirePort* port = slot.port.load(std::memory_order_seq_cst);
  // The count raised above already keeps the port alive while side() reads it.
  if (port == nullptr || slot.generation.load(std::memory_order_seq_cst) != key / kSlotCount || port->side() != side) {
    slot.users.fetch_sub(1, std::memory_order_release);
    return Use();
  }
  return Use(&slot, port);
}

std::unique_ptr<ReWirePort> PortTable::remove(std::int32_t handle, ReWirePort::Side side) {
  if (handle <= 0)
    return nullptr;
  const auto key = std::uint32_t(handle - 1);
  std::lock_guard<std::mutex> guard(_mutex);
  Slot& slot = _slots[key % kSlotCount];
  ReWirePort* port = slot.port.load(std::memory_order_seq_cst);
  if (port == nullptr || slot.generation.load(std::memory_order_seq_cst) != key / kSlotCount || port->side() != side)
    return nullptr;
  return _take(slot);
}

std::vector<std::unique_ptr<ReWirePort>> PortTable::removeAll(ReWirePort::Side side) {
  std::vector<std::unique_ptr<ReWirePort>> ports;
  std::lock_guard<std::mutex> guard(_mutex);
  for (Slot& slot : _slots) {
    ReWirePort* port = slot.port.load(std::memory_order_seq_cst);
    if (port != nullptr && port->side() == side)
      ports.push_back(_take(slot));
  }
  return ports;
}

// The caller holds _mutex throughout the wait, so add cannot refill the slot meanwhile. A thread
// that still holds a Use of this slot would wait for itself here.
std::unique_ptr<ReWirePort> PortTable::_take(Slot& slot) {
  std::unique_ptr<ReWirePort> port(slot.port.exchange(nullptr, std::memory_order_seq_cst));
  // A call that borrowed the port before the exchange finishes within microseconds.
  while (slot.users.load(std::memory_order_seq_cst) != 0)
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  return port;
}

}  // namespace Velk
