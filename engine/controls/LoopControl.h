#pragma once
// The loop part of a deck's node (/Engine/DeckN/Deck, created by DeckControl with an empty name, last
// of its parts): the loop switch, loop in and out with the loop-in lamp, four beat-loop buttons of
// 1, 2, 4 and 8 units with a shifted variant each and a lamp each, and four lamps of the factor
// applied to the running loop. A button works out the loop length in beats from its own length, the
// loop preferences and a running factor that repeated presses halve or double.
//
// Threads. The handler runs on the thread that changes a state: the engine thread, or the
// track-loading thread when a new track's report writes "Loop" and the lamps (trackInfoChanged).
// loopChanged arrives on the handler's own thread, from inside the deck's beat-loop call. The loop
// mirrors are shared by those threads and are relaxed atomics; the preference mirrors belong to the
// engine thread.

#include <array>
#include <atomic>
#include <string>

#include "common/state/RefCounted.h"
#include "engine/core/EngineObserver.h"
#include "engine/core/VelkNode.h"

class DeckWrapper;

class LoopControl : public VelkNode, public EngineObserver {
public:
  /// The beat-loop buttons 1, 2, 4 and 8.
  static constexpr int kButtons = 4;
  /// Halving a loop stops at this many beats.
  static constexpr double kShortestLoopBeats = 1.0 / 256.0;

  LoopControl(Node* parent, EngineListener* listener, StateMap* stateMap, int deck);
  ~LoopControl() override;

  void stateChanged(Property* property) override;

  // ---- EngineObserver ----
  void trackInfoChanged(int deck, const char* filePath, bool isQuickScratchSample, bool loopActive) override;
  /// The deck refused to lengthen a loop that already reaches the track's end.
  void loopChanged(int deck) override;

private:
  DeckWrapper* _deck() const;
  Property* _observe(const std::string& path);
  /// Switches the deck's "RelativeMode" on before a loop call, when it is off.
  void _relativeFirst();
  /// Takes a new loop switch over into the mirror and the deck.
  void _applyLoop(DeckWrapper& deck, bool on);
  void _applyLoopButton(DeckWrapper& deck, int index, bool shift);
  /// The button reset the loop actions end with; a running doubling keeps its copied lamps.
  void _buttonReset();
  void _resetLoopButtons();
  void _setCurrentLoopFactor(int index);
  /// Lights the lamp of button index and puts out the others.
  void _lightOnly(int index);
  static float _factorOf(int index);

  const int _deckIndex;
  ilx::RefPtr<Property> _loop, _loopIn, _loopInState, _loopOut;
  std::array<ilx::RefPtr<Property>, kButtons> _setLoop, _setLoopShift, _setLoopState, _currentLoopFactor;
  // Owned by other nodes, observed here.
  ilx::RefPtr<Property> _quantizeTo16th, _loopOutMode, _quickloopSize, _quickloopMode, _relativeMode, _unload,
      _instantDoubling;

  // ---- preference mirrors: engine thread ----
  bool _loopSnap = true;
  bool _loopOutSmart = true;
  bool _quickloopInBeats = false;
  bool _quickloopDirect = false;
  // ---- loop mirrors: the handler's thread and the loader thread (see the threads note) ----
  std::atomic<float> _loopFactor{1.0f};
  std::atomic<float> _prevFactor{1.0f};
  std::atomic<int> _currentIndex{-1};
  std::array<std::atomic<bool>, kButtons> _loopLit{};
  std::atomic<bool> _loopOn{false};
  std::atomic<bool> _relativeOn{false};
  std::atomic<bool> _instantDoublingOn{false};
};
