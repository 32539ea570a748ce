/*
 * Turns environment variables and account data into this user's runtime and configuration folders,
 * and turns device names into text fit for file and shared-memory names. The path functions only
 * compute strings; the prepare functions call them, create what is missing and then check the
 * folder's privacy. Port object names combine the uid, a hash of the runtime folder and the
 * encoded device name, so both ends must run with the same runtime folder to meet. Nothing is
 * cached between calls.
 */
#include "platform/rewire/ReWirePaths.h"

#include "platform/rewire/ReWire.h"
#include "platform/rewire/TrustedFolder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Velk {

namespace {

bool isAbsolute(const char* path) {
  // An unset, empty or relative value fails here, so callers use their fallback.
  return path != nullptr && path[0] == '/';
}

// Creates `path` with mode 0700 unless it exists; true when it exists afterwards.
bool makeFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) == 0)
    return true;
  return errno == EEXIST;
}

// Creates every missing folder on the way to `path` (mode 0700).
bool makeFolders(const std::string& path) {
  // Starting at 1 skips the root slash: "/a/b/c" makes "/a" and "/a/b" here, and "/a/b/c" after
  // the loop.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    if (!makeFolder(path.substr(0, slash)))
      return false;
  }
  return makeFolder(path);
}

int hexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

bool isPlainByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string homeFolder() {
  const char* home = std::getenv("HOME");
  if (isAbsolute(home))
    return home;
  passwd entry;
  passwd* found = nullptr;
  char buffer[4096];
  // A missing account entry also returns 0, with `found` left null. pw_dir points into `buffer`,
  // so it must be copied into the returned string.
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr && isAbsolute(found->pw_dir))
    return found->pw_dir;
  return "/";
}

std::string runtimeFolderPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (isAbsolute(runtime))
    return std::string(runtime) + "/velk";
  return "/tmp/velk-" + std::to_string(getuid());
}

std::int32_t prepareRuntimeFolder(std::string& path) {
  path = runtimeFolderPath();
  if (mkdir(path.c_str(), 0700) == 0) {
    // The umask may have taken bits away; the owner needs all three.
    if (chmod(path.c_str(), 0700) != 0)
      return kRWSystemError;
  } else if (errno != EEXIST) {
    return kRWSystemError;
  }
  struct stat info;
  // EEXIST doesn't tell what is there. lstat does not follow a symlink, so a link fails the
  // directory test below.
  if (lstat(path.c_str(), &info) != 0)
    return kRWSystemError;
  // 0077 covers group and other bits: mode 0750 leaves 0050 and is refused.
  if (!S_ISDIR(info.st_mode) || info.st_uid != getuid() || (info.st_mode & 0077) != 0)
    return kRWNotPrivate;
  return kRWOK;
}

std::string configFolderPath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::string base = isAbsolute(config) ? std::string(config) : homeFolder() + "/.config";
  return base + "/Corvane";
}

std::int32_t prepareConfigFolder(std::string& path) {
  path = configFolderPath();
  if (!makeFolders(path))
    return kRWSystemError;
  return folderTrustProblem(path).empty() ? kRWOK : kRWNotPrivate;
}

bool isValidDeviceName(const char* name) {
  if (name == nullptr)
    return false;
  // The bounded scan stops at kRWNameSize even without a terminator, and that result is refused.
  const std::size_t length = strnlen(name, kRWNameSize);
  if (length == 0 || length >= std::size_t(kRWNameSize))
    return false;
  for (std::size_t i = 0; i < length; ++i) {
    // Where char is signed, bytes from 0x80 up would be negative and count as control characters;
    // unsigned, they pass.
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F)
      return false;
  }
  return true;
}

std::string encodeDeviceName(const std::string& name) {
  static const char digits[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (isPlainByte(byte)) {
      encoded += c;
    } else {
      // The underscore is escaped too, as "_5F", which keeps the encoding reversible: "A b"
      // becomes "A_20b".
      encoded += '_';
      encoded += digits[byte >> 4];
      encoded += digits[byte & 0x0F];
    }
  }
  return encoded;
}

bool decodeDeviceName(const std::string& encoded, std::string& name) {
  name.clear();
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    const auto byte = static_cast<unsigned char>(encoded[i]);
    if (isPlainByte(byte)) {
      name += encoded[i];
      continue;
    }
    // Two digits must follow: in "a_4", i is 1 and 1 + 2 reaches the size 3.
    if (encoded[i] != '_' || i + 2 >= encoded.size())
      return false;
    const int high = hexValue(encoded[i + 1]);
    const int low = hexValue(encoded[i + 2]);
    if (high < 0 || low < 0)
      return false;
    name += static_cast<char>(high * 16 + low);
    i += 2;
  }
  // Encoding again admits one spelling per name: "_41" decodes to "A", which encodes as "A", so it
  // is refused.
  return isValidDeviceName(name.c_str()) && encodeDeviceName(name) == encoded;
}

std::string portObjectName(const std::string& deviceName) {
  // FNV-1a of the runtime folder: two sessions with different runtime folders never share a port.
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : runtimeFolderPath()) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  char prefix[64];
  std::snprintf(prefix, sizeof prefix, "/velk-rewire-%u-%016llx-", unsigned(getuid()),
                static_cast<unsigned long long>(hash));
  return prefix + encodeDeviceName(deviceName);
}

}  // namespace Velk
