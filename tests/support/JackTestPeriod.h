#pragma once
// The period of a test's JACK server. Sanitized code runs several times slower: four times the
// period keeps its process cycles in time, while the normal build runs at the period its checks
// were made for.

namespace TestSupport {

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizedBuild = true;
#else
constexpr bool kSanitizedBuild = false;
#endif

constexpr int jackTestPeriod(int period) {
  return kSanitizedBuild ? 4 * period : period;
}

/// Whether a run judges what depends on the machine keeping time across processes (overruns, a
/// plug-in host's answers in time). A sanitized run looks for races, and its instrumented processes
/// answer each other too late for that: it reports those figures instead.
constexpr bool kTimingJudged = !kSanitizedBuild;

}  // namespace TestSupport
