/*
 * Swaps the rendered source under a running audio thread by the parity of a counter: a use keeps
 * the epoch odd while it lasts, replace sets the old source aside only on an odd epoch, and
 * reclaim destroys it later.
 */
#include "engine/sources/samplers/PlayerSource.h"

#include "engine/sources/deck/DeckSource.h"

PlayerSource::PlayerSource(std::unique_ptr<DeckSource> first) : _owned(std::move(first)), _current(_owned.get()) {
  _retired.reserve(4);
}

PlayerSource::~PlayerSource() = default;

void PlayerSource::replace(std::unique_ptr<DeckSource> next) {
  DeckSource* fresh = next.get();
  std::unique_ptr<DeckSource> old = std::move(_owned);
  _owned = std::move(next);
  _current.exchange(fresh, std::memory_order_seq_cst);
  const uint64_t epoch = _epoch.load(std::memory_order_seq_cst);
  // An even epoch: no use runs now, and the next one reads the fresh source.
  if (epoch % 2 == 1)
    _retired.push_back(Retired{std::move(old), epoch});
  // Otherwise old goes here, on the engine thread.
}

void PlayerSource::reclaim() {
  const uint64_t now = _epoch.load(std::memory_order_seq_cst);
  for (size_t i = 0; i < _retired.size();) {
    // Any change is enough, since a use entered after the swap holds the newer source: one retired
    // at epoch 7 can go at 8 as well as at 9.
    if (_retired[i].epoch != now) {
      _retired.erase(_retired.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

PlayerSource::Use::Use(PlayerSource& slot) : _slot(slot) {
  _slot._epoch.fetch_add(1, std::memory_order_seq_cst);
  _source = _slot._current.load(std::memory_order_seq_cst);
}

PlayerSource::Use::~Use() {
  _slot._epoch.fetch_add(1, std::memory_order_seq_cst);
}
