#pragma once
// The panel's waveform models by state path, and the receiving end of pipe 3: each waveform
// message goes to the model of its deck, "/Engine/Deck<index + 1>/Sampler". Models are made on
// first use by either side, a skin asking for one (through the context object) or a message for
// its deck, so a skin that asks before the first message gets the object the messages later fill.
// A new model's fine levels follow the waveform zoom of "/Engine/Master/WaveformZoom" as it is
// then (40 s while the engine has not answered); later zoom changes do not reach it. The context
// object owns the list; the list owns its models.
//
// Threads: GUI thread.

#include <QList>
#include <QString>

#include "common/state/Property.h"
#include "common/state/RefCounted.h"

class Sampler;
class StateMap;

class SamplerList {
public:
  /// Decks whose messages are taken: indexes 0 to 3.
  static constexpr int kDeckCount = 4;

  explicit SamplerList(StateMap* stateMap);
  ~SamplerList();
  SamplerList(const SamplerList&) = delete;
  SamplerList& operator=(const SamplerList&) = delete;

  /// The model of that state path (exact match), made on first use and kept; never null.
  Sampler* getSampler(const QString& path);
  /// One waveform message of pipe 3 of length bytes: {int32 type, int32 deck index from 0, int32
  /// data length}, then the data. A message shorter than its header says, or for a deck outside
  /// 0 to 3, is dropped with a debug line.
  void processWaveformMessage(const char* message, int length);

private:
  /// The zoom a new model starts with, in seconds.
  float _zoom() const;

  ilx::RefPtr<StateMap> _stateMap;
  ilx::RefPtr<Property> _zoomProperty;
  QList<Sampler*> _samplers;  // owned, in creation order
};
