#pragma once
// The simplest property filter: a switch that lets every change of its property through, or refuses
// every change. Attaching one also makes this side the owner of the property: the peer's changes
// arrive as requests and come back as the accepted state.
//
// Threads: the filter is asked on the thread that changes the property; its owner may flip it from
// any thread (a relaxed atomic: a change racing with a flip sees either setting).

#include <atomic>

#include "common/state/Property.h"

class SimpleFilter : public Property::Filter {
public:
  SimpleFilter() = default;

  /// True lets changes pass, false refuses them.
  void setEnabled(bool enabled) { _enabled.store(enabled, std::memory_order_relaxed); }
  bool isEnabled() const { return _enabled.load(std::memory_order_relaxed); }

  /// The switch's setting, whatever the kind and the state.
  bool filter(int, const State&) override { return isEnabled(); }

private:
  std::atomic<bool> _enabled{true};
};
