#include "engine/sources/StreamingBlock.h"

StreamingBlock::StreamingBlock(int32_t length, int8_t slot)
    : length(length), slot(slot), data(new float[2 * static_cast<size_t>(length)]()) {}

bool StreamingBlock::beginClaim(int32_t* previous) {
  if (useCount.load() != 0)
    return false;
  int32_t expected = Idle;
  if (!state.compare_exchange_strong(expected, Claiming)) {
    expected = Requested;
    if (!state.compare_exchange_strong(expected, Claiming))
      return false;
  }
  if (useCount.load() != 0) {
    // A holder came in between: it keeps the block.
    state.store(expected);
    return false;
  }
  *previous = expected;
  return true;
}

void StreamingBlock::endClaim(State next) {
  startFrame.store(-1);
  validFrames.store(0);
  neighboursRequested.store(0);
  filled.store(0);
  state.store(next);
}
