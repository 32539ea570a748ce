/*
 * Keeps the count in one atomic that starts at zero with the process.
 */
#include "app/library/PathEdits.h"

#include <atomic>

namespace Velk {

namespace {
std::atomic<quint64> edits{0};
}

quint64 pathEdits() {
  return edits.load(std::memory_order_relaxed);
}

void countPathEdit() {
  edits.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace Velk
