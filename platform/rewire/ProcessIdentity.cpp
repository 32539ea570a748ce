#include "platform/rewire/ProcessIdentity.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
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

}  // namespace Velk
