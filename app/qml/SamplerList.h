#pragma once
// The panel's waveform data models by state path, fed from pipe 3. Made by the panel component
// factory; the context object owns it.
//
// Threads: GUI thread.

#include <QString>

class Sampler;

class SamplerList {
public:
  virtual ~SamplerList() = default;
  /// The model of that state path (for example "/Engine/Deck1/Sampler"), made on first use and kept.
  virtual Sampler* getSampler(const QString& path) = 0;
  /// One waveform message of pipe 3: {int32 type, int32 deck index from 0, int32 length}, then the
  /// data; for the model of that deck.
  virtual void processWaveformMessage(const char* message, int size) = 0;
};
