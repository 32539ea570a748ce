#pragma once
// The node /Engine/DeckN/Mixer/FXRack/FXM of one effect slot of a deck's rack: the slot's effect
// choice with its switch, mix and send or insert mode, one parameter knob and one parameter button
// (with a variant that always acts while held), whether the slot runs behind a send effect, and the
// texts the effect gives its knob and button. Choosing an effect sets the slot's states to that
// effect's starting profile; the Delay's button taps its delay time.
//
// Threads. The handler runs on the engine thread. The effect's texts arrive on the thread on which
// the effect publishes them; the chain state on the rack's. The tap clock runs on the engine tick
// (updateTime) as well as in the handler: the tap fields are atomics.

#include <QString>
#include <atomic>
#include <functional>

#include "common/state/RefCounted.h"
#include "engine/core/EngineObserver.h"
#include "engine/core/VelkNode.h"
#include "engine/core/VelkTimer.h"

class MixerChannelWrapper;

class FxControl : public VelkNode, public EngineObserver, public VelkTimer::TimeReceiver {
public:
  /// Seconds on the engine's clock.
  using Clock = std::function<double()>;

  /// clock: the tap's clock; the timer's time when empty.
  FxControl(Node* parent, int deck, int place, EngineListener* listener, StateMap* stateMap, VelkTimer* timer,
            Clock clock = Clock());
  ~FxControl() override;

  void stateChanged(Property* property) override;
  /// Ends a first tap that waited longer than a second for its second.
  void updateTime(double now, double elapsed, VelkTimer* timer) override;

  // ---- EngineObserver ----
  void effectChainStateChanged(int deck, int place, bool notChained) override;
  void effectKnobLabelChanged(int deck, int place, const char* text) override;
  void effectKnobToolTipChanged(int deck, int place, const char* text) override;
  void effectKnobValueTextChanged(int deck, int place, const char* text) override;
  void effectButtonLabelChanged(int deck, int place, const char* text) override;
  void effectButtonToolTipChanged(int deck, int place, const char* text) override;

private:
  void _chooseEffect(MixerChannelWrapper& channel, int changeKind);
  void _emptySlot();
  void _pressButton(MixerChannelWrapper& channel, bool pressed);
  void _tap(MixerChannelWrapper& channel);
  void _setText(int deck, int place, Property* property, const char* text);

  ilx::RefPtr<Property> _enable, _mix, _sendMode, _effect, _paramKnob, _paramButton, _paramButtonShift,
      _paramButtonState, _paramKnobValue, _paramKnobLabel, _paramKnobToolTip, _paramButtonLabel, _paramButtonToolTip,
      _clearFxRack, _chained;
  const int _deckIndex;
  const int _placeIndex;
  // Engine thread only: the profile of the last effect choice.
  bool _buttonToggles = false;
  bool _tapMode = false;
  int _currentEffectIndex = 0;
  // The tap: written by the handler, read and ended by the engine tick.
  std::atomic<bool> _tapPending{false};
  std::atomic<double> _tapStart{0.0};
  std::atomic<double> _tapDeadline{-1.0};
  ilx::RefPtr<VelkTimer> _timer;
  Clock _clock;
};
