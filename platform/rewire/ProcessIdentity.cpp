#include "platform/rewire/ProcessIdentity.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Velk {

namespace {

// Reads the state letter and the start time of `pid` from /proc/<pid>/stat; false when there is no
// such process. The command name (field 2) may hold spaces and parentheses, so the fields are
// counted from the last ')'.
bool readStat(std::int32_t pid, char& state, std::uint64_t& startTime) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  char text[1024];
  ssize_t length;
  do
    length = read(fd, text, sizeof text - 1);
  while (length < 0 && errno == EINTR);
  close(fd);
  if (length <= 0)
    return false;
  text[length] = '\0';

  const char* cursor = std::strrchr(text, ')');
  if (cursor == nullptr)
    return false;
  ++cursor;
  // After ')' come field 3 (state) to field 22 (start time), separated by single spaces.
  for (int field = 3; field <= 22; ++field) {
    while (*cursor == ' ')
      ++cursor;
    if (*cursor == '\0')
      return false;
    if (field == 3)
      state = *cursor;
    if (field == 22) {
      char* end = nullptr;
      startTime = std::strtoull(cursor, &end, 10);
      return end != cursor;
    }
    while (*cursor != ' ' && *cursor != '\0')
      ++cursor;
  }
  return false;
}

}  // namespace

ProcessIdentity ProcessIdentity::current() {
  ProcessIdentity self;
  self.pid = getpid();
  char state = 0;
  readStat(self.pid, state, self.startTime);
  return self;
}

bool ProcessIdentity::isAlive() const {
  if (pid <= 0)
    return false;
  char state = 0;
  std::uint64_t started = 0;
  if (!readStat(pid, state, started))
    return false;
  return state != 'Z' && state != 'X' && started == startTime;
}

ProcessWatch::~ProcessWatch() {
  _close();
}

bool ProcessWatch::isAlive(const ProcessIdentity& identity) {
  if (_fd >= 0 && identity.pid == _watched.pid && identity.startTime == _watched.startTime) {
    pollfd ended{_fd, POLLIN, 0};
    int ready;
    do
      ready = poll(&ended, 1, 0);
    while (ready < 0 && errno == EINTR);
    if (ready >= 0)
      return ready == 0;
    _close();  // cannot happen with a valid descriptor; /proc answers below
  }
  _close();
  _watched = identity;
  if (!identity.isAlive())
    return false;
  _fd = static_cast<int>(syscall(SYS_pidfd_open, identity.pid, 0));
  // The process may have ended and its pid passed to another between the look and the open: the
  // descriptor counts only when the identity still matches after it.
  if (_fd >= 0 && !identity.isAlive()) {
    _close();
    return false;
  }
  return true;
}

void ProcessWatch::_close() {
  if (_fd >= 0)
    close(_fd);
  _fd = -1;
}

}  // namespace Velk
