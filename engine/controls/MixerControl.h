#pragma once
// The node /Engine/DeckN/Mixer of one deck: the channel fader, gain and three-band equaliser with
// their kills, the line input and pre-fader listen, the channel's meters and clip lamp, and the
// automatic gain that sets "EqGain" from the loudest level of the deck's track. Its handler turns
// state changes into calls on the deck's mixer channel; its notifications turn levels back into
// states.
//
// Threads. The handler runs on the thread that changes a state (engine or controller thread). The
// meters, the clip lamp and the master level arrive on the engine tick; the track length from the
// loader thread and the level blocks from their sender. Values that cross between these threads are
// relaxed atomics; the meters' last values belong to the engine tick alone.

#include <atomic>

#include "common/state/RefCounted.h"
#include "engine/core/EngineObserver.h"
#include "engine/core/VelkNode.h"

class MixerChannelWrapper;

class MixerControl : public VelkNode, public EngineObserver {
public:
  MixerControl(Node* parent, int deck, EngineListener* listener, StateMap* stateMap);
  ~MixerControl() override;

  void stateChanged(Property* property) override;

  // ---- EngineObserver ----
  /// A new track on the deck starts a new automatic-gain peak.
  void trackLengthChanged(int deck, int length, double sampleRate) override;
  void levelsChanged(int deck, const float* levels, int count) override;
  void volumeClipped(int deck, bool clipped) override;
  void volumeMeter(int deck, double level) override;
  void masterLevelChanged(double level) override;

private:
  Property* _observe(const std::string& path);
  void _applyAutoGain();

  const int _deckIndex;
  ilx::RefPtr<Property> _volumeClipped, _volume, _volumeMeterCombined, _volumeMeter, _eqGain, _eqHigh, _eqMid, _eqLow,
      _gainKill, _eqHighKill, _eqMidKill, _eqLowKill, _line, _pfl;
  // Owned by other nodes, observed here.
  ilx::RefPtr<Property> _effectsMode, _meterMode, _autoGain;

  std::atomic<bool> _meterModeCombined{false};  // handler writes; engine tick reads
  std::atomic<bool> _autoGainOn{false};         // handler writes; the level sender reads
  std::atomic<double> _autoGainOffset{0.0};     // handler writes (dB, 0 or -1 .. -8); the level sender reads
  std::atomic<float> _autoGainPeak{0.0f};       // level sender raises it; loader thread resets it
  // Engine tick only: the last value written to each meter, so a repeat is not sent again.
  double _lastDeckMeter = -1.0;
  double _lastCombinedMeter = -1.0;
};
