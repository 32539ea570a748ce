/*
 * Tests a folder strictly, then walks up through its parents to home or the root with a test that
 * accepts a sticky bit, and returns the first problem found or an empty string.
 */
#include "platform/rewire/TrustedFolder.h"

#include "platform/rewire/ReWirePaths.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace Velk {

namespace {

// Why others could change what `path` holds; empty when they cannot. A sticky folder keeps
// others' hands off entries they do not own, which is enough for the folders above.
std::string accessProblem(const std::string& path, const struct stat& info, bool stickyIsEnough) {
  // Ownership comes before the sticky bit, because a folder's owner can rename entries in it even
  // when that bit is set.
  if (info.st_uid != getuid() && info.st_uid != 0)
    return path + " is owned by another user";
  if (stickyIsEnough && (info.st_mode & S_ISVTX) != 0)
    return std::string();
  if ((info.st_mode & S_IWOTH) != 0)
    return path + " is writable by everyone";
  if ((info.st_mode & S_IWGRP) != 0)
    return path + " is writable by its group";
  return std::string();
}

std::string realPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

}  // namespace

std::string folderTrustProblem(const std::string& path) {
  struct stat info;
  // lstat reports a link itself where stat would follow it, so the next test can see one.
  if (lstat(path.c_str(), &info) != 0)
    return path + " cannot be examined: " + std::strerror(errno);
  if (S_ISLNK(info.st_mode))
    return path + " is a symbolic link";
  if (!S_ISDIR(info.st_mode))
    return path + " is not a folder";
  const std::string own = accessProblem(path, info, false);
  if (!own.empty())
    return own;

  // If home cannot be resolved this is empty and matches no folder, so the walk goes on to the
  // root.
  const std::string home = realPath(homeFolder());
  std::string current = realPath(path);
  if (current.empty())
    return path + " cannot be examined: " + std::strerror(errno);
  while (current != "/" && current != home) {
    // "/tmp/velk" becomes "/tmp", then an empty string that is turned into "/", so the root is
    // tested too.
    current.erase(current.find_last_of('/'));
    if (current.empty())
      current = "/";
    if (current == home)
      break;
    if (stat(current.c_str(), &info) != 0)
      return current + " cannot be examined: " + std::strerror(errno);
    const std::string above = accessProblem(current, info, true);
    if (!above.empty())
      return above;
  }
  return std::string();
}

}  // namespace Velk
