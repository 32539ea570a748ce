#pragma once
// Where the panel gets the parts of the QML items' subsystem that its context object owns: the
// waveform data models and the waveform request writer. The program's own factory makes none yet:
// getSampler then answers null and the waveform messages of pipe 3 are dropped. Tests hand the
// context object a factory of doubles.

class PanelServices;
class SamplerList;
class StateMap;
class WaveformRequestWriter;

class PanelComponentFactory {
public:
  virtual ~PanelComponentFactory() = default;
  /// The waveform data models over the panel's state map; null while there are none.
  virtual SamplerList* createSamplerList(StateMap* stateMap);
  /// The writer of waveform requests through the panel's pipe 3; null while there is none.
  virtual WaveformRequestWriter* createWaveformRequestWriter(PanelServices* panel);
};
