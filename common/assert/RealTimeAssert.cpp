/*
 * Tallies failed checks by the address of their site and later turns the tallies into text.
 * Failing threads and the reading thread meet only in the slots' atomics and the lost count, so
 * neither waits for the other.
 */
#include "common/assert/RealTimeAssert.h"

#include <QByteArray>
#include <QtGlobal>
#include <cstdio>

#include "common/assert/EngineAssert.h"

namespace Velk {

namespace {
RealTimeAssertTable gProcessTable;
RealTimeAssertTable gDenormalTable;
}  // namespace

RealTimeAssertTable& RealTimeAssertTable::process() {
  return gProcessTable;
}

RealTimeAssertTable& RealTimeAssertTable::denormals() {
  return gDenormalTable;
}

void RealTimeAssertTable::fail(const AssertSite& site) noexcept {
  for (Slot& slot : _slots) {
    const AssertSite* held = slot.site.load(std::memory_order_acquire);
    // On a lost race, held becomes the site another thread put there.
    if (held == nullptr &&
        slot.site.compare_exchange_strong(held, &site, std::memory_order_acq_rel, std::memory_order_acquire))
      held = &site;
    // Also true when the race was lost to a thread failing at this same site; if another site won
    // the slot, the search moves on to the next one.
    if (held == &site) {
      slot.count.fetch_add(1, std::memory_order_relaxed);
      return;
    }
  }
  _lost.fetch_add(1, std::memory_order_relaxed);
}

void RealTimeAssertTable::logFailures() {
  for (Slot& slot : _slots) {
    const AssertSite* site = slot.site.load(std::memory_order_acquire);
    if (site == nullptr)
      break;
    // Reading and clearing in one step loses no failure counted in between; a slot claimed but not
    // yet counted gives 0 and waits for a later pass.
    const uint32_t count = slot.count.exchange(0, std::memory_order_relaxed);
    if (count == 0)
      continue;
    const QByteArray note = "on the audio thread, " + QByteArray::number(count) + (count == 1 ? " time" : " times");
    engineAssertLog(site->expression, site->file, site->line, note.constData());
  }
  if (const uint32_t lost = _lost.exchange(0, std::memory_order_relaxed))
    qCritical("%u assertion failures on the audio thread were not recorded: the table is full", lost);
}

void RealTimeAssertTable::logNewSites(const char* message) {
  // The index outlives the call and stops at the first empty slot, so the next call resumes there.
  for (; _sitesWritten < kSites; ++_sitesWritten) {
    const AssertSite* site = _slots[_sitesWritten].site.load(std::memory_order_acquire);
    if (site == nullptr)
      break;
    std::fprintf(stderr, "%s(%d) : %s\n", site->file, site->line, message);
  }
}

}  // namespace Velk
