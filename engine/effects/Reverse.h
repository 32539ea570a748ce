#pragma once
// The "Reverse" effect: while its button is down the deck itself plays backwards, through the deck
// source's reverse override; releasing the button, bypassing the rack or taking the effect out ends
// the override, and the deck continues where it would have been. No audio passes through the effect:
// it stays switched off, so the rack never processes it, and its knob has no use.
//
// Threads: engine thread only (button, bypass, deck source, destruction); the deck source takes the
// override into its own next block.

#include <memory>

#include "common/state/Property.h"
#include "engine/effects/Effect.h"

class Reverse : public Effect, public Property::Observer {
public:
  Reverse(int deckIndex, int placeIndex, double sampleRate, EngineListener* listener);
  ~Reverse() override;

  void setDeckSource(const std::shared_ptr<TimeStretchableAudioSource>& source) override;
  /// Stays off: switching changes nothing.
  void setEnabled(bool on) override;
  void setBypassed(bool bypassed) override;
  void stateChanged(Property* property) override;

protected:
  void reset() override {}
  void applyParameters() override {}
  void processBlock(const double*, const double*, double*, double*, int) override {}
  /// The button: starts the override (down, not bypassed) or ends it.
  void updateParameterNames() override;
  void updateValueText() override {}

private:
  void _follow();

  // Engine thread only.
  ilx::RefPtr<Property> _gainConstant;
  std::shared_ptr<TimeStretchableAudioSource> _source;
  bool _bypassed = false;
};
