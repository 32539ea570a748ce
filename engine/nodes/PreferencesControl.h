#pragma once
// The node "Preferences" below the engine node: the user's preferences, saved with the engine's
// state file. Most are read directly by the nodes that use them (deck, mixer, loop, scratch-wheel,
// speed, sampler and master nodes, the beat detector, the audio-device node) and by the panel; this
// node applies the ones that act on the engine as a whole: skip protection and the relative-mode
// behaviour of every deck, the sync mode, the MIDI clock's phase offsets and stop behaviour, the
// musical style with its tempo range, and the reset of the sample counter.
//
// Musical style and tempo range stay consistent in both directions: choosing a style writes its
// range into BPMLowLimit and BPMHighLimit, and editing a limit by hand selects "Custom". The node
// remembers the last applied range so that the notifications of its own writes change nothing.
//
// Threads: engine thread only (the state map applies changes there). Changes that arrive before the
// engine's audio Device exists are ignored; the start-up notifies every property again afterwards.

#include <QStringList>
#include <vector>

#include "common/state/RefCounted.h"
#include "engine/core/EngineObserver.h"
#include "engine/core/VelkNode.h"

class EngineListener;

class PreferencesControl : public VelkNode, public EngineObserver {
public:
  static constexpr int kStyleCount = 24;

  PreferencesControl(Node* parent, EngineListener* listener, StateMap* stateMap);
  ~PreferencesControl() override;

  /// Applies a changed preference to the engine.
  void stateChanged(Property* property) override;
  /// Remembers the tempo range of style 0 to 23; another index changes nothing.
  void applyMusicalStyle(int index);

private:
  Property* _createTwoState(const char* name, bool on, const char* offText, const char* onText, bool observe = true);
  Property* _createList(const char* name, int index, const QStringList& entries, bool observe = true);
  /// The tempo limit a limit property holds, rounded to whole BPM.
  static int _limitOf(const Property* property);
  /// Follows a hand-edited limit: remembers it and selects "Custom".
  void _limitEdited(const Property* property, int& remembered);
  void _selectCustomStyle();

  ilx::RefPtr<Property> _skipProtection;
  ilx::RefPtr<Property> _relativeModeBehaviour;
  ilx::RefPtr<Property> _syncMode;
  ilx::RefPtr<Property> _musicalStyle;
  ilx::RefPtr<Property> _bpmLowLimit;
  ilx::RefPtr<Property> _bpmHighLimit;
  ilx::RefPtr<Property> _resetSampleCounter;
  ilx::RefPtr<Property> _sampleCounter;
  ilx::RefPtr<Property> _mcOutputPhaseOffset;
  ilx::RefPtr<Property> _mcInputPhaseOffset;
  ilx::RefPtr<Property> _midiStopBehaviour;
  std::vector<ilx::RefPtr<Property>> _readByOthers;  // preferences other nodes and the panel read
  int _lowLimit = 60;
  int _highLimit = 250;
};
