/*
 * Passes load requests and their answers between processes as small files, with no lock: a request
 * is the mere existence of its file, and an answer is a number inside one. Posting clears the old
 * answer and creates the request; the mixer's watch notices the new name, the scan deletes the
 * file and returns the device name, and the answer appears by a rename. Whoever takes a file
 * deletes it, so each is used once.
 */
#include "platform/rewire/LoadRequests.h"

#include "platform/rewire/ReWire.h"
#include "platform/rewire/ReWirePaths.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace Velk {

namespace {

const std::string kPrefix = "ReWireLoad-";
const std::string kRequestSuffix = ".request";
const std::string kAnswerSuffix = ".answer";

std::string filePath(const std::string& name, const std::string& suffix) {
  return runtimeFolderPath() + "/" + kPrefix + encodeDeviceName(name) + suffix;
}

// The size test comes first because the subtraction would wrap around for a text shorter than the
// suffix.
bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::int32_t LoadRequests::post(const std::string& name) {
  // The old answer has to go before the request appears; afterwards, this could delete the mixer's
  // new answer.
  unlink(filePath(name, kAnswerSuffix).c_str());
  const int fd = open(filePath(name, kRequestSuffix).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0)
    return kRWSystemError;
  close(fd);
  return kRWOK;
}

bool LoadRequests::takeAnswer(const std::string& name, std::int32_t& result) {
  const std::string path = filePath(name, kAnswerSuffix);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0)
    return false;
  // One byte is never read into, so the text stays terminated for strtol.
  char text[16] = {};
  const ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  unlink(path.c_str());
  char* end = nullptr;
  // Only a positive number counts as a result code: "3" gives 3, while an empty file, "abc" or "0"
  // gives kRWSystemError.
  const long value = got > 0 ? std::strtol(text, &end, 10) : 0;
  // An unreadable answer still ends the wait: the mixer did answer.
  result = got > 0 && end != text && value > 0 && value <= INT32_MAX ? std::int32_t(value) : kRWSystemError;
  return true;
}

void LoadRequests::withdraw(const std::string& name) {
  unlink(filePath(name, kRequestSuffix).c_str());
}

std::vector<std::string> LoadRequests::takePending() {
  std::vector<std::string> names;
  const std::string folder = runtimeFolderPath();
  DIR* directory = opendir(folder.c_str());
  if (directory == nullptr)
    return names;
  while (const dirent* entry = readdir(directory)) {
    const std::string file = entry->d_name;
    if (file.compare(0, kPrefix.size(), kPrefix) != 0 || !endsWith(file, kRequestSuffix))
      continue;
    // Deleted before decoding, so a request with an undecodable name is not met again at every
    // scan.
    unlink((folder + "/" + file).c_str());
    // Prefix and suffix take 11 and 8 characters: "ReWireLoad-Synth.request" has 24, which leaves
    // the 5 of "Synth".
    const std::string encoded = file.substr(kPrefix.size(), file.size() - kPrefix.size() - kRequestSuffix.size());
    std::string name;
    if (decodeDeviceName(encoded, name) && std::find(names.begin(), names.end(), name) == names.end())
      names.push_back(name);
  }
  closedir(directory);
  return names;
}

// When writing fails, no answer file appears, and takeAnswer goes on returning false.
void LoadRequests::answer(const std::string& name, std::int32_t result) {
  const std::string path = filePath(name, kAnswerSuffix);
  const std::string temporary = path + ".new";
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0)
    return;
  const std::string text = std::to_string(result);
  const bool written = write(fd, text.data(), text.size()) == ssize_t(text.size());
  close(fd);
  if (!written || rename(temporary.c_str(), path.c_str()) != 0)
    unlink(temporary.c_str());
}

LoadRequests::Watch::~Watch() {
  _close();
}

bool LoadRequests::Watch::mayHaveRequests() {
  if (_fd < 0) {
    // The watch starts before the caller scans, so a request arriving in between is found by the
    // scan, or by the next look at the latest.
    _fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // A request is a new name in the folder: made there, or renamed into it.
    if (_fd >= 0 && inotify_add_watch(_fd, runtimeFolderPath().c_str(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR) < 0)
      _close();
    return true;
  }
  bool news = false, watchGone = false;
  alignas(inotify_event) char events[4096];
  for (;;) {
    const ssize_t got = read(_fd, events, sizeof events);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;      // EAGAIN: nothing more
    news = true;  // an overflow of the queue, too, means a look
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      if (event->mask & IN_IGNORED)
        watchGone = true;  // the folder was removed or unmounted
      // Events vary in size: a fixed header, then `len` bytes of name.
      at += ssize_t(sizeof(inotify_event) + event->len);
    }
  }
  if (watchGone)
    _close();
  return news;
}

void LoadRequests::Watch::_close() {
  if (_fd >= 0)
    close(_fd);
  _fd = -1;
}

}  // namespace Velk
