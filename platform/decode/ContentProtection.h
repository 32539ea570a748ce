#pragma once
// Whether a Windows Media file is protected: its ASF header holds a content encryption object
// (the classic or the extended one), so its audio cannot be decoded. Files that are not ASF, or
// whose header cannot be read, are not protected (they fail later, when a reader opens them).

#include <string>

namespace Velk {

/// The test on the file at path (UTF-8). Reads only the header's object list.
bool isContentProtected(const std::string& path);

}  // namespace Velk
