#pragma once
// The period of a test's JACK server. Sanitized code runs several times slower: four times the
// period keeps its process cycles in time, while the normal build runs at the period its checks
// were made for.

namespace TestSupport {

constexpr int jackTestPeriod(int period) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  return 4 * period;
#else
  return period;
#endif
}

}  // namespace TestSupport
