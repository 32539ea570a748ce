/*
 * Keeps the user's device list by reading the whole text file into a vector of lines, changing
 * that vector and writing it all back. Each operation that touches the file first settles the
 * folder, then takes the flock, and only then reads; the lock lives in a local object, so it
 * covers the work up to the return. Lookups by name go through the listing and so see one
 * consistent state of the file. Adding and removing hold the exclusive lock from the read to the
 * rename, which the fixed temporary file name relies on.
 */
#include "platform/rewire/DeviceRegistry.h"

#include "platform/rewire/ReWire.h"
#include "platform/rewire/ReWirePaths.h"
#include "platform/rewire/TrustedFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Velk {

namespace {

const char kFileName[] = "ReWireDevices.txt";
const char kRegistryLockName[] = "ReWireDevices.lock";
const char kHeading[] = "# Velk ReWire devices: name<TAB>version<TAB>library path";

// One line of the file: a device entry, or any other text kept verbatim.
struct Line {
  // Decides which field counts: writeLines rebuilds an entry from `entry` and copies any other
  // line from `text`.
  bool isEntry = false;
  DeviceRegistry::Entry entry;
  std::string text;
};

// Holds a flock on the registry's lock file for as long as it lives.
class RegistryLock {
public:
  RegistryLock(const std::string& folder, int operation) {
    // The lock sits on a file of its own because writeLines replaces the list by a rename. A flock
    // on the list itself would stay with the old file, and a process opening the new one would not
    // be kept out.
    _fd = open((folder + "/" + kRegistryLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (_fd < 0)
      return;
    int result;
    do
      result = flock(_fd, operation);
    while (result != 0 && errno == EINTR);
    // A failed flock ends in the same state as a failed open, so held() is the one test callers
    // need.
    if (result != 0) {
      close(_fd);
      _fd = -1;
    }
  }
  ~RegistryLock() {
    if (_fd >= 0)
      close(_fd);  // releases the flock
  }
  RegistryLock(const RegistryLock&) = delete;
  RegistryLock& operator=(const RegistryLock&) = delete;

  bool held() const { return _fd >= 0; }

private:
  int _fd = -1;
};

// Whether `info` describes something only this user can change. The registry names libraries that
// get loaded into our processes, so nobody else may be able to edit it.
bool isOwnAndClosed(const struct stat& info) {
  return info.st_uid == getuid() && (info.st_mode & 0022) == 0;
}

// The folder's state for reading: kRWOK, kRWNotRegistered when it does not exist yet.
std::int32_t checkFolder(const std::string& folder) {
  struct stat info;
  if (lstat(folder.c_str(), &info) != 0)
    return errno == ENOENT ? kRWNotRegistered : kRWSystemError;
  return folderTrustProblem(folder).empty() ? kRWOK : kRWNotPrivate;
}

// Splits at the first two tabs. In "Synth<TAB>3<TAB>/lib/s.so" they are at 5 and 7, so the version
// is the one character at 6 and the path starts at 8. A third tab would fall into the path, which
// isStorablePath then refuses. On false, `entry` may be partly filled and must not be used.
bool parseEntry(const std::string& text, DeviceRegistry::Entry& entry) {
  const std::size_t first = text.find('\t');
  const std::size_t second = first == std::string::npos ? first : text.find('\t', first + 1);
  if (second == std::string::npos)
    return false;
  entry.name = text.substr(0, first);
  const std::string version = text.substr(first + 1, second - first - 1);
  entry.path = text.substr(second + 1);
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(version.c_str(), &end, 10);
  // The empty check is needed because strtol gives 0 for "" and leaves `end` at the terminator,
  // like a good number. The range check matters where long is wider than 32 bits.
  if (version.empty() || *end != '\0' || errno != 0 || value < INT32_MIN || value > INT32_MAX)
    return false;
  entry.version = std::int32_t(value);
  return isValidDeviceName(entry.name.c_str()) && DeviceRegistry::isStorablePath(entry.path.c_str());
}

// Reads the file's lines; a missing file is an empty list.
std::int32_t readLines(const std::string& folder, std::vector<Line>& lines) {
  lines.clear();
  const int fd = open((folder + "/" + kFileName).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0)
    return errno == ENOENT ? kRWOK : kRWSystemError;
  struct stat info;
  // Checks the open descriptor, not the path, so the file examined is the very one read below.
  if (fstat(fd, &info) != 0 || !isOwnAndClosed(info)) {
    close(fd);
    return kRWNotPrivate;
  }
  std::string content;
  char chunk[4096];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0) {
      close(fd);
      return kRWSystemError;
    }
    if (got == 0)
      break;
    content.append(chunk, std::size_t(got));
  }
  close(fd);
  std::size_t start = 0;
  // A final line without a newline still counts, and a trailing newline adds no empty line: "a\nb"
  // and "a\nb\n" both give two lines.
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    if (end == std::string::npos)
      end = content.size();
    Line line;
    line.text = content.substr(start, end - start);
    line.isEntry = parseEntry(line.text, line.entry);
    lines.push_back(line);
    start = end + 1;
  }
  return kRWOK;
}

// write may take only part of the text, so this goes on from `done` until everything is out.
bool writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR)
      continue;
    if (wrote <= 0)
      return false;
    done += std::size_t(wrote);
  }
  return true;
}

// Replaces the file with `lines`: a new file, flushed to disk, renamed over the old one.
std::int32_t writeLines(const std::string& folder, const std::vector<Line>& lines) {
  std::string content;
  for (const Line& line : lines) {
    if (line.isEntry)
      content += line.entry.name + '\t' + std::to_string(line.entry.version) + '\t' + line.entry.path;
    else
      content += line.text;
    content += '\n';
  }
  const std::string path = folder + "/" + kFileName;
  const std::string temporary = path + ".new";
  // O_TRUNC clears whatever an interrupted edit left under the temporary name.
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0)
    return kRWSystemError;
  // The data must be on disk before the rename; otherwise a crash could leave the real name on an
  // incomplete file.
  const bool written = writeAll(fd, content) && fsync(fd) == 0;
  // close stands first so that the descriptor is released even when writing failed; the rename is
  // reached only after a complete write.
  if (close(fd) != 0 || !written || rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    return kRWSystemError;
  }
  return kRWOK;
}

}  // namespace

// Tabs and newlines would break the line format, so control characters are refused. The length
// must stay below kRWMaxPathSize, which leaves room for a terminator in a buffer of that size.
bool DeviceRegistry::isStorablePath(const char* path) {
  if (path == nullptr || path[0] != '/')
    return false;
  const std::size_t length = strnlen(path, kRWMaxPathSize);
  if (length >= std::size_t(kRWMaxPathSize))
    return false;
  for (std::size_t i = 0; i < length; ++i) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and fail the
    // test below, shutting out UTF-8 paths.
    const auto c = static_cast<unsigned char>(path[i]);
    if (c < 0x20 || c == 0x7F)
      return false;
  }
  return true;
}

// The folder is checked before locking, since the lock file cannot be created in a missing folder
// and an empty registry would look like a system error. When reading fails, `entries` stays empty.
std::int32_t DeviceRegistry::list(std::vector<Entry>& entries) {
  entries.clear();
  const std::string folder = configFolderPath();
  const std::int32_t checked = checkFolder(folder);
  if (checked != kRWOK)
    return checked == kRWNotRegistered ? kRWOK : checked;
  const RegistryLock lock(folder, LOCK_SH);
  if (!lock.held())
    return kRWSystemError;
  std::vector<Line> lines;
  const std::int32_t result = readLines(folder, lines);
  for (const Line& line : lines) {
    if (line.isEntry)
      entries.push_back(line.entry);
  }
  return result;
}

// With duplicate names from a hand edit, the first in file order wins. `entry` is written only on
// success.
std::int32_t DeviceRegistry::find(const std::string& name, Entry& entry) {
  std::vector<Entry> entries;
  const std::int32_t result = list(entries);
  if (result != kRWOK)
    return result;
  for (const Entry& candidate : entries) {
    if (candidate.name == name) {
      entry = candidate;
      return kRWOK;
    }
  }
  return kRWNotRegistered;
}

std::int32_t DeviceRegistry::add(const Entry& entry) {
  if (!isValidDeviceName(entry.name.c_str()) || !isStorablePath(entry.path.c_str()))
    return kRWInvalidArgument;
  std::string folder;
  const std::int32_t prepared = prepareConfigFolder(folder);
  if (prepared != kRWOK)
    return prepared;
  const RegistryLock lock(folder, LOCK_EX);
  if (!lock.held())
    return kRWSystemError;
  std::vector<Line> lines;
  const std::int32_t result = readLines(folder, lines);
  if (result != kRWOK)
    return result;
  // The name is compared under the exclusive lock, so two processes adding the same name cannot
  // both get past this point.
  for (const Line& line : lines) {
    if (line.isEntry && line.entry.name == entry.name)
      return kRWAlreadyRegistered;
  }
  // Only a missing or empty file gets the heading. It holds the literal text "<TAB>" and no tab
  // characters, so parseEntry takes it for plain text on later reads.
  if (lines.empty()) {
    Line heading;
    heading.text = kHeading;
    lines.push_back(heading);
  }
  Line added;
  added.isEntry = true;
  added.entry = entry;
  lines.push_back(added);
  return writeLines(folder, lines);
}

// Unlike in list, a missing folder is reported as kRWNotRegistered, because there is nothing to
// remove.
std::int32_t DeviceRegistry::removePath(const std::string& path) {
  const std::string folder = configFolderPath();
  const std::int32_t checked = checkFolder(folder);
  if (checked != kRWOK)
    return checked;
  const RegistryLock lock(folder, LOCK_EX);
  if (!lock.held())
    return kRWSystemError;
  std::vector<Line> lines;
  const std::int32_t result = readLines(folder, lines);
  if (result != kRWOK)
    return result;
  std::vector<Line> kept;
  for (const Line& line : lines) {
    // Paths are compared as exact text, so another spelling of the same file does not match. Lines
    // that are no entries are kept.
    if (!(line.isEntry && line.entry.path == path))
      kept.push_back(line);
  }
  // Equal sizes mean that nothing matched, and the file is left unwritten.
  if (kept.size() == lines.size())
    return kRWNotRegistered;
  return writeLines(folder, kept);
}

}  // namespace Velk
