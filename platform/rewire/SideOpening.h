#pragma once

#include "platform/rewire/ReWirePort.h"

#include <cstdint>
#include <mutex>

namespace Velk {

// How often one side of this process (device or panel) has opened the ReWire system: the side's
// open and close calls nest, and the last close closes the side's ports that are still open.
//
// Threads: any; the count is guarded by a mutex. Constant-initialised, so a side's instance needs
// no first-use guard.
class SideOpening {
public:
  explicit constexpr SideOpening(ReWirePort::Side side) : _side(side) {}

  // Prepares the runtime folder and counts one open more; the folder's error when it cannot be used.
  std::int32_t open();
  // Counts one open less; kRWNotOpen when the side is not open.
  std::int32_t close();
  bool isOpen();

private:
  const ReWirePort::Side _side;
  std::mutex _mutex;
  int _count = 0;  // guarded by _mutex
};

}  // namespace Velk
