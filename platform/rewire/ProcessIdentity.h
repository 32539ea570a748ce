#pragma once

#include <cstdint>

namespace Velk {

// Who a process is, in a form that survives pid reuse: its pid and its start time (clock ticks after
// boot, from /proc). A recorded identity names a running process only while both still match, so a
// peer that died is seen as gone even when the kernel has handed its pid to another process.
struct ProcessIdentity {
  std::int32_t pid = 0;
  std::uint64_t startTime = 0;

  // The calling process.
  static ProcessIdentity current();
  // Whether the process still runs; an exited process that was not reaped yet counts as gone.
  bool isAlive() const;
};

}  // namespace Velk
