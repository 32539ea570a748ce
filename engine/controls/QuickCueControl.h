#pragma once
// The quick-cue part of a deck's node (/Engine/DeckN/Deck, created by DeckControl with an empty
// name): five hot cues, each with a jump action, a store action and an indicator of whether it is
// set, and one action that clears them all. The cue positions live in the deck's source; the node
// only mirrors which cues exist, from the engine's cue reports.
//
// Threads. Every field belongs to the engine thread: the state handler and the tick run there. The
// cue reports (quickCueChanged, quickCuesChanged) come on the engine thread or the track's loader
// thread and only push a record into a lock-free request queue that the engine tick drains in
// arrival order.

#include <array>

#include "common/state/RefCounted.h"
#include "engine/core/EngineObserver.h"
#include "engine/core/VelkNode.h"
#include "engine/core/VelkTimer.h"
#include "engine/sources/deck/RequestQueue.h"

class DeckWrapper;

class QuickCueControl : public VelkNode, public EngineObserver, public VelkTimer::TimeReceiver {
public:
  static constexpr int kCues = 5;

  /// Under parent (the deck node), for deck 0 to 3; the timer's tick applies the cue reports.
  QuickCueControl(Node* parent, EngineListener* listener, StateMap* stateMap, int deck, VelkTimer* timer);
  ~QuickCueControl() override;

  void stateChanged(Property* property) override;
  /// The engine tick: applies the cue reports handed over since the last one.
  void updateTime(double time, double elapsed, VelkTimer* timer) override;

  // ---- EngineObserver ----
  void quickCueChanged(int deck, int index, int position, bool exists) override;
  void quickCuesChanged(int deck) override;

private:
  // A cue report: one cue (index 0 to 4) set or cleared, or all cleared (index -1).
  struct Notice {
    int index = -1;
    bool exists = false;
  };
  static constexpr size_t kNoticeCapacity = 64;

  DeckWrapper* _deck() const;
  Property* _observe(const std::string& path);
  void _jumpToCue(DeckWrapper& deck, int index);
  void _storeCue(DeckWrapper& deck, int index);
  void _resetCues(DeckWrapper& deck);
  void _clearIndicators();
  void _setIndicator(int index, bool exists);

  const int _deckIndex;
  ilx::RefPtr<VelkTimer> _timer;
  std::array<ilx::RefPtr<Property>, kCues> _jumpToQuickCue, _setQuickCue, _quickCueExists;
  ilx::RefPtr<Property> _resetQuickCues;
  // Owned by other nodes; all but the mode list are observed.
  ilx::RefPtr<Property> _quickCueMode, _quantizeTo16th, _relativeMode, _control, _externalControlState, _unload;

  Velk::RequestQueue<Notice, kNoticeCapacity> _notices;  // any thread pushes, engine tick pops

  // ---- engine thread only ----
  bool _quantize = false;
  bool _relativeModeOn = false;
  bool _externalControl = false;
  std::array<bool, kCues> _cueExists{};
  bool _playOnJump = true;
};
