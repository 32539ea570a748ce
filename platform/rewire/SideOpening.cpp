/*
 * Keeps a nested count of one side's opens under its mutex; the close that brings it back to zero
 * also takes that side's remaining ports out of the table and closes them.
 */
#include "platform/rewire/SideOpening.h"

#include "platform/rewire/PortTable.h"
#include "platform/rewire/ReWire.h"
#include "platform/rewire/ReWirePaths.h"

#include <string>

namespace Velk {

std::int32_t SideOpening::open() {
  std::lock_guard<std::mutex> guard(_mutex);
  std::string folder;
  const std::int32_t prepared = prepareRuntimeFolder(folder);
  // Returning before the increment leaves a failed open uncounted.
  if (prepared != kRWOK)
    return prepared;
  ++_count;
  return kRWOK;
}

std::int32_t SideOpening::close() {
  std::lock_guard<std::mutex> guard(_mutex);
  if (_count == 0)
    return kRWNotOpen;
  if (--_count == 0) {
    for (const auto& port : PortTable::instance().removeAll(_side))
      port->close();
  }
  return kRWOK;
}

bool SideOpening::isOpen() {
  std::lock_guard<std::mutex> guard(_mutex);
  return _count > 0;
}

}  // namespace Velk
