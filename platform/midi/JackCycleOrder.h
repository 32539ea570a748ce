#pragma once
// JACK runs the process callbacks of one cycle in the graph's order and hands each port buffer from
// the client that wrote it to the clients that read it through futexes in shared memory. The
// process callbacks of this program's clients say so: each takes the cycle's token at its start
// and gives it back at its end, so that a buffer written by one client and read by the next is
// not reported as a race.

#include "platform/threads/HandOver.h"

namespace Velk::JackCycleOrder {

inline HandOver::Token token;

/// First thing in a process callback.
inline void callbackBegins() {
  HandOver::acquire(token);
}
/// Last thing in a process callback.
inline void callbackEnds() {
  HandOver::release(token);
}

}  // namespace Velk::JackCycleOrder
