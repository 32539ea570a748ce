#pragma once
// The period of the JACK servers that the controller tests start. Sanitized code runs several times
// slower: longer periods keep its cycles in time.

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int kPeriod = 1024;
#else
constexpr int kPeriod = 256;
#endif
