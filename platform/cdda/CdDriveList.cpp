/*
 * Copies libcdio's null-terminated device array into strings before freeing it; a null array gives
 * an empty list.
 */
#include "platform/cdda/CdDriveList.h"

#include <cdio/cdio.h>

namespace Velk {

std::vector<std::string> systemCdDrives() {
  std::vector<std::string> drives;
  char** devices = cdio_get_devices(DRIVER_DEVICE);
  for (char** device = devices; device && *device; ++device)
    drives.emplace_back(*device);
  cdio_free_device_list(devices);
  return drives;
}

}  // namespace Velk
