#pragma once
// Where the panel's context object gets the parts it owns for the skin's waveform items: the
// waveform models fed on pipe 3 and the writer of waveform requests on the same pipe.

class PanelServices;
class SamplerList;
class StateMap;
class WaveformRequestWriter;

class PanelComponentFactory {
public:
  /// The waveform models over the panel's state map; null without a map.
  SamplerList* createSamplerList(StateMap* stateMap);
  /// The writer of waveform requests through the panel's pipe 3; it sends nothing without pipes.
  WaveformRequestWriter* createWaveformRequestWriter(PanelServices* panel);
};
