#pragma once

#include <cstdint>
#include <string>

namespace Velk {

// Where this user's ReWire files live, and how device names become file and shared-memory names.
// The folders are read from the environment at every call, so a test (or a second session) that
// points XDG_RUNTIME_DIR and XDG_CONFIG_HOME elsewhere gets a world of its own.

// $HOME when it is an absolute path, else the home folder of this user's account, else "/".
std::string homeFolder();

// $XDG_RUNTIME_DIR/velk when XDG_RUNTIME_DIR is an absolute path, else /tmp/velk-<uid>.
std::string runtimeFolderPath();
// Creates the runtime folder (mode 0700) or checks the one there: a directory, not a symlink, owned
// by this user, closed to everyone else. kRWOK, kRWNotPrivate or kRWSystemError.
std::int32_t prepareRuntimeFolder(std::string& path);

// $XDG_CONFIG_HOME/Corvane when XDG_CONFIG_HOME is an absolute path, else $HOME/.config/Corvane.
std::string configFolderPath();
// Creates the configuration folder and its parents (mode 0700) when missing and checks that it is a
// trusted folder (see folderTrustProblem). kRWOK, kRWNotPrivate or kRWSystemError.
std::int32_t prepareConfigFolder(std::string& path);

// 1 to 31 bytes, none of them a control character (so a name fits a record and a registry line).
bool isValidDeviceName(const char* name);
// The name with every byte outside [A-Za-z0-9] written as "_XX" (hex), safe in file and shm names.
std::string encodeDeviceName(const std::string& name);
// The reverse of encodeDeviceName; false when `encoded` is not such a text of a valid name.
bool decodeDeviceName(const std::string& encoded, std::string& name);
// The POSIX shared-memory name of a device's panel port in the current runtime folder.
std::string portObjectName(const std::string& deviceName);

}  // namespace Velk
