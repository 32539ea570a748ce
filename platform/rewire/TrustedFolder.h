#pragma once

#include <string>

namespace Velk {

// Whether the files in a folder can be trusted: nobody but this user (or the system's
// administrator) can put, replace or edit them. The folder must be a real directory (not a
// symbolic link), owned by this user or by root and writable by neither its group nor others.
// Every folder above it, up to the user's home folder (or to "/" for a folder outside home), must
// be owned by this user or root and closed to the group and others the same way, unless its sticky
// bit keeps others from renaming what is not theirs (as in /tmp): otherwise another user could
// swap the folder itself for one of their own.
//
// Empty when the folder is trusted, else why not, naming the folder at fault.
std::string folderTrustProblem(const std::string& path);

}  // namespace Velk
