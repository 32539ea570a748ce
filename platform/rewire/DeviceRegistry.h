#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Velk {

// This user's list of registered device libraries: the text file "ReWireDevices.txt" in the
// configuration folder, one line "name<TAB>version<TAB>absolute library path" per device. Every
// reader holds a shared flock, every editor an exclusive one, on "ReWireDevices.lock" beside it, so
// editors in several processes never lose each other's changes; an edit writes a new file and
// renames it over the old one, so a failed write leaves the old list. Lines this code does not
// understand (comments, hand edits) are kept as they are.
class DeviceRegistry {
public:
  struct Entry {
    std::string name;
    std::int32_t version = 0;
    std::string path;
  };

  // The registered devices in file order (none when there is no file yet).
  static std::int32_t list(std::vector<Entry>& entries);
  // The device registered under `name`; kRWNotRegistered when there is none.
  static std::int32_t find(const std::string& name, Entry& entry);
  // Adds the entry; kRWAlreadyRegistered when its name is registered already.
  static std::int32_t add(const Entry& entry);
  // Removes every entry of `path`; kRWNotRegistered when there is none.
  static std::int32_t removePath(const std::string& path);

  // Whether a path can be stored: absolute, shorter than kRWMaxPathSize, no control characters.
  static bool isStorablePath(const char* path);
};

}  // namespace Velk
