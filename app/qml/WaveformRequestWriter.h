#pragma once
// Writes the panel's waveform requests on pipe 3. Made by the panel component factory; the context
// object owns it and hands it to the waveform widgets.
//
// Threads: GUI thread.

class WaveformRequestWriter {
public:
  virtual ~WaveformRequestWriter() = default;
};
