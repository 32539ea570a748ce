#include "engine/sources/StreamingBlock.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>

#include "common/assert/EngineAssert.h"

namespace {
constexpr size_t kLargePage = size_t{2} << 20;
}  // namespace

StreamingMemory::StreamingMemory(size_t floats) : _size(floats) {
  const size_t bytes = (floats * sizeof(float) + kLargePage - 1) / kLargePage * kLargePage;
  // One large page more than needed, so that the samples can start on a large page's boundary.
  _mappingBytes = bytes + kLargePage;
  _mapping = mmap(nullptr, _mappingBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (_mapping == MAP_FAILED) {
    _mapping = nullptr;
    throw std::bad_alloc();
  }
  const auto aligned = (reinterpret_cast<uintptr_t>(_mapping) + kLargePage - 1) & ~(kLargePage - 1);
  char* const start = reinterpret_cast<char*>(aligned);
  // Only advice: without large pages the mapping works the same, page by page.
  madvise(start, bytes, MADV_HUGEPAGE);
  // A page is the system's zeroed page until written; writing one byte of each brings it in now
  // rather than while the streaming thread fills it for a deck that waits.
  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  for (size_t offset = 0; offset < bytes; offset += page)
    reinterpret_cast<volatile char*>(start)[offset] = 0;
  _start = reinterpret_cast<float*>(start);
}

StreamingMemory::~StreamingMemory() {
  if (_mapping)
    munmap(_mapping, _mappingBytes);
}

float* StreamingMemory::take(size_t floats) {
  VELK_ASSERT(_taken + floats <= _size);
  float* const taken = _start + _taken;
  _taken += floats;
  return taken;
}

StreamingBlock::StreamingBlock(int32_t length, int8_t slot, float* data) : length(length), slot(slot), data(data) {}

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
