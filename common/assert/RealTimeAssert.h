#pragma once
// Checks for the audio thread, which may not log, allocate or lock: a failed VELK_RT_ASSERT only
// counts itself in a fixed table of call sites; the engine tick (VelkTimer::tick) logs what was
// counted since its last pass, one line per site, in the engine's assertion form.

#include <atomic>
#include <cstdint>

/// Checks condition on the audio thread; on failure counts it for the next engine tick and goes on.
#define VELK_RT_ASSERT(condition)                                                         \
  do {                                                                                    \
    if (!(condition)) {                                                                   \
      static constexpr ::Velk::AssertSite velkAssertSite{#condition, __FILE__, __LINE__}; \
      ::Velk::RealTimeAssertTable::process().fail(velkAssertSite);                        \
    }                                                                                     \
  } while (0)

namespace Velk {

/// One checked condition in the source (a constant, so its address names the site).
struct AssertSite {
  const char* expression;
  const char* file;
  int line;
};

/// The failure counts of up to kSites call sites.
///
/// Threads: fail runs on any thread (in practice the audio thread) with atomic operations only;
/// logFailures runs on one thread at a time (the engine thread). A slot is claimed once for a site
/// and keeps it for the table's life, so slots fill from the front without gaps and the first empty
/// slot ends every search. Slot::site is set by the first failing thread with a compare-and-swap
/// (release, so readers see the site's text) and read with acquire; Slot::count and _lost are
/// added to by failing threads and taken (exchanged to 0) by logFailures, relaxed: each is a tally.
class RealTimeAssertTable {
public:
  /// Distinct failing sites the table holds; failures of further sites are only counted as lost.
  static constexpr int kSites = 64;

  constexpr RealTimeAssertTable() = default;
  RealTimeAssertTable(const RealTimeAssertTable&) = delete;
  RealTimeAssertTable& operator=(const RealTimeAssertTable&) = delete;

  /// The process's table, used by VELK_RT_ASSERT and logged by the engine tick. Constant-
  /// initialised, so it exists before any code runs and no first use ever waits.
  static RealTimeAssertTable& process();
  /// The process's table of denormal check sites (VELK_DENORMAL_CHECK), logged by the Device's idle.
  static RealTimeAssertTable& denormals();

  /// Counts one failure of site: lock-free, no allocation, no logging.
  void fail(const AssertSite& site) noexcept;

  /// Logs every site that failed since the last call with its count, and how many failures found
  /// the table full; clears the counts.
  void logFailures();

  /// Writes "<file>(<line>) : <message>" to the debug output once for each site that failed since
  /// the table was made; later failures of a site that was written are only counted.
  void logNewSites(const char* message);

private:
  struct Slot {
    std::atomic<const AssertSite*> site{nullptr};
    std::atomic<uint32_t> count{0};
  };

  Slot _slots[kSites];
  std::atomic<uint32_t> _lost{0};
  // Slots below this index have been written by logNewSites (its caller's thread only).
  int _sitesWritten = 0;
};

}  // namespace Velk
