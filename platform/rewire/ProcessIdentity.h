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

// Tells whether a process still runs, as ProcessIdentity::isAlive does, for a caller that asks
// often (a device checks its panel at every engine tick): the first question about an identity
// reads /proc and opens a descriptor of the process (a pidfd), which turns readable when the
// process ends, zombie or not; later questions only poll it, without opening a file. Where the
// system has no pidfd, every question reads /proc. Not thread-safe: one owner asks.
class ProcessWatch {
public:
  ProcessWatch() = default;
  ~ProcessWatch();
  ProcessWatch(const ProcessWatch&) = delete;
  ProcessWatch& operator=(const ProcessWatch&) = delete;

  bool isAlive(const ProcessIdentity& identity);

private:
  void _close();

  ProcessIdentity _watched;
  int _fd = -1;  // the pidfd of _watched, -1 while none
};

}  // namespace Velk
