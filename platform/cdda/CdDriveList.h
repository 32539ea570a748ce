#pragma once
// The CD drives of this machine, as libcdio finds them: device paths such as "/dev/sr0".

#include <string>
#include <vector>

namespace Velk {

std::vector<std::string> systemCdDrives();

}  // namespace Velk
